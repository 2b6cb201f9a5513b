#include "controls/dir_list.h"

#include <QDir>
#include <QHeaderView>

namespace {

constexpr int pathRole = Qt::UserRole;

} // namespace

DirList::DirList(const Volumes &volumes, QWidget *parent) : QTreeWidget(parent), m_volumes(volumes)
{
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    setUniformRowHeights(true);
    setIndentation(8);
    connect(this, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem *item) {
        // A folder that has gone since it was listed is simply dropped.
        if (setPath(item->data(0, pathRole).toString()) != FolderError::None)
            rebuild();
    });
}

QString DirList::path() const
{
    return m_path;
}

FolderError DirList::setPath(const QString &folder)
{
    const QString clean = QDir::cleanPath(QDir(folder).absolutePath());
    return open(volumeOf(m_volumes.list(), clean), clean);
}

FolderError DirList::setDrive(const QString &drive)
{
    const QString last = m_lastShown.value(drive, drive);
    const FolderError error = open(drive, last);
    // The folder last shown may have been removed since: the root then.
    if (error == FolderError::Other && last != drive)
        return open(drive, drive);
    return error;
}

FolderError DirList::open(const QString &drive, const QString &folder)
{
    if (drive.isEmpty() || !m_volumes.isReady(drive))
        return FolderError::DeviceUnavailable;
    if (const FolderError error = m_volumes.openFolder(folder); error != FolderError::None)
        return error;
    m_lastShown.insert(drive, folder);
    const bool changed = folder != m_path;
    m_path = folder;
    rebuild();
    if (changed)
        emit Change();
    return FolderError::None;
}

void DirList::drawBranches(QPainter *, const QRect &, const QModelIndex &) const {}

void DirList::rebuild()
{
    clear();
    const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);

    QString reached = QDir::rootPath();
    auto *item = new QTreeWidgetItem(this, {reached});
    item->setData(0, pathRole, reached);
    item->setIcon(0, open);
    for (const QString &name : m_path.split(pathSeparator, Qt::SkipEmptyParts)) {
        reached = QDir(reached).filePath(name);
        item = new QTreeWidgetItem(item, {name});
        item->setData(0, pathRole, reached);
        item->setIcon(0, open);
    }
    QTreeWidgetItem *shown = item;
    const QDir folder(m_path);
    const QStringList subfolders =
        folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QString &name : subfolders) {
        auto *child = new QTreeWidgetItem(shown, {name});
        child->setData(0, pathRole, folder.filePath(name));
        child->setIcon(0, closed);
    }
    expandAll();
    setCurrentItem(shown);
    scrollToItem(shown);
}
