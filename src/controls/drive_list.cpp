#include "controls/drive_list.h"

#include <QDir>
#include <QSignalBlocker>

namespace {

QString captionOf(const Volume &volume)
{
    return volume.label.isEmpty() ? volume.root : QStringLiteral("%1 [%2]").arg(volume.root, volume.label);
}

} // namespace

DriveList::DriveList(const Volumes &volumes, QWidget *parent) : QComboBox(parent), m_volumes(volumes)
{
    refresh();
    connect(this, &QComboBox::currentIndexChanged, this, &DriveList::Change);
}

QString DriveList::drive() const
{
    const int index = currentIndex();
    return index >= 0 && index < m_drives.size() ? m_drives.at(index).root : QString();
}

void DriveList::setDrive(const QString &path)
{
    const QString root = volumeOf(m_drives, QDir::cleanPath(QDir(path).absolutePath()));
    for (qsizetype i = 0; i < m_drives.size(); ++i)
        if (m_drives.at(i).root == root)
            setCurrentIndex(int(i));
}

void DriveList::showPopup()
{
    refresh();
    QComboBox::showPopup();
}

void DriveList::refresh()
{
    const QString current = drive();
    QList<Volume> drives = m_volumes.list();
    // The selected drive stays, even when its medium is gone.
    const auto isCurrent = [&](const Volume &volume) { return volume.root == current; };
    if (!current.isEmpty() && std::none_of(drives.cbegin(), drives.cend(), isCurrent))
        drives.append(m_drives.at(currentIndex()));

    const QSignalBlocker quiet(this);
    m_drives = drives;
    clear();
    int selected = 0;
    for (qsizetype i = 0; i < m_drives.size(); ++i) {
        addItem(captionOf(m_drives.at(i)));
        if (isCurrent(m_drives.at(i)))
            selected = int(i);
    }
    setCurrentIndex(m_drives.isEmpty() ? -1 : selected);
}
