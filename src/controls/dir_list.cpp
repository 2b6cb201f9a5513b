#include "controls/dir_list.h"

#include "controls/folder_listing.h"
#include "controls/volume_asker.h"
#include "platform/file_names.h"
#include "platform/folder_reader.h"

#include <QDir>
#include <QHeaderView>

namespace {

constexpr int pathRole = Qt::UserRole;

// Plain text joins: Qt's own path functions would re-encode a name that is not UTF-8.
QString joined(const QString &folder, const QString &name)
{
    return folder.endsWith(pathSeparator) ? folder + name : folder + pathSeparator + name;
}

} // namespace

DirList::DirList(VolumeAsker &asker, QWidget *parent)
    : QTreeWidget(parent), m_asker(asker), m_listing(new FolderListing(asker, FolderReader::Kind::Folder, this))
{
    setHeaderHidden(true);
    // Hidden, but a screen reader still meets the header: named, not Qt's "1".
    setHeaderLabel(QStringLiteral("Папки"));
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    setUniformRowHeights(true);
    setIndentation(8);
    connect(this, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem *item) {
        // A folder that has gone since it was listed is simply dropped.
        setPath(folderOf(item), [this](FolderError error) {
            if (error != FolderError::None)
                rebuild();
        });
    });
    connect(m_listing, &FolderListing::listed, this, [this](const QList<FolderListing::Item> &items) {
        const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);
        QList<QTreeWidgetItem *> children;
        children.reserve(items.size());
        for (const FolderListing::Item &item : items) {
            auto *child = new QTreeWidgetItem(QStringList{item.shown});
            child->setData(0, pathRole, joined(m_path, item.name));
            child->setIcon(0, closed);
            children << child;
        }
        // All at once: one insertion for the view, however many rows.
        m_shown->addChildren(children);
    });
}

QString DirList::path() const
{
    return m_path;
}

FolderError DirList::setPath(const QString &folder, Then then)
{
    const QString absolute = QDir::isRelativePath(folder) ? joined(currentFolder(), folder) : folder;
    return open(QString(), QDir::cleanPath(absolute), std::move(then));
}

FolderError DirList::setDrive(const QString &drive, Then then)
{
    const QString last = m_lastShown.value(drive, drive);
    auto result = std::make_shared<FolderError>(FolderError::Asking);
    open(drive, last, [this, drive, last, result, then = std::move(then)](FolderError error) {
        const auto done = [result, then](FolderError error) {
            *result = error;
            if (then)
                then(error);
        };
        // The folder last shown may have been removed since: the root then.
        if (error == FolderError::Other && last != drive)
            open(drive, drive, done);
        else
            done(error);
    });
    return *result;
}

QString DirList::folderOf(const QTreeWidgetItem *item) const
{
    return item ? item->data(0, pathRole).toString() : QString();
}

bool DirList::isListing() const
{
    return m_listing->isBusy();
}

QString DirList::currentFolder()
{
    return fileNames::fromBytes(currentFolderBytes());
}

FolderError DirList::open(const QString &drive, const QString &folder, Then then)
{
    struct Answer
    {
        QString drive;
        FolderError error;
    };
    const quint64 opening = ++m_opening;
    auto result = std::make_shared<FolderError>(FolderError::Asking);
    m_asker.ask<Answer>(
        this, QStringLiteral("the volume of ") + fileNames::readable(folder),
        [drive, folder](const Volumes &volumes) {
            const QString root = drive.isEmpty() ? volumeOf(volumes.list(), folder) : drive;
            if (root.isEmpty() || !volumes.isReady(root))
                return Answer{root, FolderError::DeviceUnavailable};
            return Answer{root, volumes.openFolder(folder)};
        },
        [this, opening, drive, folder, result, then = std::move(then)](std::optional<Answer> answer) {
            if (opening != m_opening) {
                // The user has gone on meanwhile: this folder is not shown.
                if (then)
                    then(FolderError::Asking);
                return;
            }
            // No answer in time: shown as it is, empty.
            const Answer got = answer.value_or(Answer{drive, FolderError::None});
            if (got.error == FolderError::None)
                show(got.drive, folder);
            *result = got.error;
            if (then)
                then(got.error);
        });
    return *result;
}

void DirList::show(const QString &drive, const QString &folder)
{
    if (!drive.isEmpty())
        m_lastShown.insert(drive, folder);
    const bool changed = folder != m_path;
    m_path = folder;
    rebuild();
    if (changed)
        emit Change();
}

void DirList::drawBranches(QPainter *, const QRect &, const QModelIndex &) const {}

void DirList::rebuild()
{
    m_listing->stop();
    clear();
    const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);

    QString reached = QDir::rootPath();
    auto *item = new QTreeWidgetItem(this, {reached});
    item->setData(0, pathRole, reached);
    item->setIcon(0, open);
    for (const QString &name : m_path.split(pathSeparator, Qt::SkipEmptyParts)) {
        reached = joined(reached, name);
        item = new QTreeWidgetItem(item, {fileNames::readable(name)});
        item->setData(0, pathRole, reached);
        item->setIcon(0, open);
    }
    m_shown = item;
    // Only the path down to the folder so far; its subfolders come into the open row.
    expandAll();
    setCurrentItem(m_shown);
    scrollToItem(m_shown);
    m_listing->start(m_path);
}

// Qt's tree tells a screen reader that its new current row has the focus
// even while the list has none (its chooser hidden): it would be heard
// from a window nobody sees. Only the announcement is left out.
void DirList::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    if (hasFocus())
        QTreeWidget::currentChanged(current, previous);
    else
        QAbstractItemView::currentChanged(current, previous);
}
