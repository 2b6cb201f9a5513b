/*
 * Lists a folder's matching files from the batches that FolderListing emits. Each batch adds rows
 * and names in the same order, so row n shows m_names[n]; a new folder or pattern empties both and
 * starts again.
 */
#include "controls/file_list.h"

#include "controls/folder_listing.h"

FileList::FileList(VolumeAsker &asker, QWidget *parent)
    : QListWidget(parent), m_listing(new FolderListing(asker, FolderReader::Kind::File, this))
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    // One line each: the view need not measure every row of a large folder.
    setUniformItemSizes(true);
    connect(this, &QListWidget::itemDoubleClicked, this, &FileList::DblClick);
    connect(m_listing, &FolderListing::listed, this, [this](const QList<FolderListing::Item> &items) {
        QStringList shown;
        shown.reserve(items.size());
        for (const FolderListing::Item &item : items) {
            shown << item.shown;
            m_names << item.name;
        }
        addItems(shown);
    });
}

void FileList::setPattern(const QString &patterns)
{
    // Empty pieces are dropped, so "*.wav;;*.mp3" gives two patterns; with none left,
    // FolderListing keeps every file whose name does not start with a dot.
    m_listing->setPatterns(patterns.split(u';', Qt::SkipEmptyParts));
    relist();
}

void FileList::setPath(const QString &folder)
{
    m_path = folder;
    relist();
}

QString FileList::path() const
{
    return m_path;
}

QString FileList::fileName() const
{
    const QList<QListWidgetItem *> selected = selectedItems();
    return selected.isEmpty() ? QString() : nameAt(row(selected.first()));
}

QString FileList::nameAt(int row) const
{
    return m_names.value(row);
}

bool FileList::isListing() const
{
    return m_listing->isBusy();
}

void FileList::relist()
{
    // Stopped before clearing, so that no batch of the old folder lands in the emptied list.
    m_listing->stop();
    clear();
    m_names.clear();
    if (m_path.isEmpty())
        return;
    m_listing->start(m_path);
    setCurrentRow(-1);
}
