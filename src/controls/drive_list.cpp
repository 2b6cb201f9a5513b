/*
 * Shows the mounted volumes in a combo box whose rows run parallel to m_drives, so an index into
 * one is an index into the other. refresh() asks for the volumes, and the answer rebuilds both
 * with signals blocked, keeps the selection and then runs the caller's follow-up, such as opening
 * the popup. A path given to setDrive() before the first answer waits in m_wanted. An
 * accessibility factory lets screen readers hear the list's purpose apart from its value.
 */
#include "controls/drive_list.h"

#include "controls/volume_asker.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QDir>
#include <QSignalBlocker>

namespace {

// Qt names a drop-down list on Linux by the entry it shows, so a screen
// reader would say "/" and not what the list is for: here the name says
// what it is for and the description which drive is selected.
class AccessibleDriveList final : public QAccessibleWidget
{
public:
    explicit AccessibleDriveList(DriveList *list) : QAccessibleWidget(list, QAccessible::ComboBox) {}

    // With no accessible name set, Name falls through to the selected entry's text, the same
    // answer as Description.
    QString text(QAccessible::Text t) const override
    {
        const auto *list = static_cast<const DriveList *>(widget());
        if (t == QAccessible::Name && !list->accessibleName().isEmpty())
            return list->accessibleName();
        if (t == QAccessible::Description || t == QAccessible::Name)
            return list->currentText();
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override
    {
        return QStringList{showMenuAction()} << QAccessibleWidget::actionNames();
    }

    void doAction(const QString &actionName) override
    {
        if (actionName == showMenuAction())
            static_cast<DriveList *>(widget())->showPopup();
        else
            QAccessibleWidget::doAction(actionName);
    }
};

// Qt offers objects of other classes here too; null leaves those to the other factories.
QAccessibleInterface *accessibleDriveList(const QString &className, QObject *object)
{
    if (className == QLatin1String("DriveList") && object->isWidgetType())
        return new AccessibleDriveList(static_cast<DriveList *>(object));
    return nullptr;
}

QString captionOf(const Volume &volume)
{
    return volume.label.isEmpty() ? volume.root : QStringLiteral("%1 [%2]").arg(volume.root, volume.label);
}

} // namespace

DriveList::DriveList(VolumeAsker &asker, QWidget *parent) : QComboBox(parent), m_asker(asker)
{
    // Qt keeps the factories; adding this one once is enough.
    [[maybe_unused]] static const bool accessible = (QAccessible::installFactory(accessibleDriveList), true);
    refresh();
    connect(this, &QComboBox::currentIndexChanged, this, &DriveList::Change);
    connect(this, &QComboBox::currentIndexChanged, this, [this] {
        QAccessibleEvent event(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&event);
    });
}

QString DriveList::drive() const
{
    const int index = currentIndex();
    return index >= 0 && index < m_drives.size() ? m_drives.at(index).root : QString();
}

void DriveList::setDrive(const QString &path)
{
    if (!m_answered) {
        m_wanted = path;
        return;
    }
    select(path);
}

void DriveList::select(const QString &path)
{
    // A relative path is taken from the current directory. When no row has the root that
    // volumeOf() finds, the selection stays as it is.
    const QString root = volumeOf(m_drives, QDir::cleanPath(QDir(path).absolutePath()));
    for (qsizetype i = 0; i < m_drives.size(); ++i)
        if (m_drives.at(i).root == root)
            setCurrentIndex(int(i));
}

void DriveList::showPopup()
{
    refresh([this] { QComboBox::showPopup(); });
}

void DriveList::refresh(std::function<void()> then)
{
    m_asker.ask<QList<Volume>>(
        this, QStringLiteral("the list of mounted volumes"), [](const Volumes &volumes) { return volumes.list(); },
        [this, then = std::move(then)](std::optional<QList<Volume>> answer) {
            // Read first: once m_drives is replaced and the rows are cleared, the old selection
            // can no longer be looked up.
            const QString current = drive();
            // No answer in time: what was there, at least the root, with no more said of it.
            QList<Volume> drives = answer.value_or(m_drives);
            if (drives.isEmpty())
                drives.append({QDir::rootPath(), QString()});
            // The selected drive stays, even when its medium is gone.
            const auto isCurrent = [&](const Volume &volume) { return volume.root == current; };
            // A non-empty current proves that currentIndex() lies within m_drives. With "/media/a"
            // selected and only "/" answered, the rows become "/" and "/media/a", and row 1 is
            // selected.
            if (!current.isEmpty() && std::none_of(drives.cbegin(), drives.cend(), isCurrent))
                drives.append(m_drives.at(currentIndex()));

            // Clearing and refilling move the current index, which would emit Change for a mere
            // re-read. The blocker lasts to the end of this callback, so selecting m_wanted below
            // is quiet too.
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
            if (!m_answered) {
                m_answered = true;
                if (!m_wanted.isNull())
                    select(m_wanted);
            }
            if (then)
                then();
        });
}
