#pragma once

#include "platform/volumes.h"

#include <QHash>
#include <QTreeWidget>

class FolderListing;

// A folder list: the folders from the top of the file system down to the
// folder it shows, then that folder's subfolders; activating one opens it.
// Folder names that are not UTF-8 are shown as readable as they can be and
// opened with their bytes intact (platform/file_names.h).
class DirList final : public QTreeWidget
{
    Q_OBJECT

public:
    DirList(const Volumes &volumes, QWidget *parent);

    // The full path of the folder shown.
    QString path() const;
    // Shows the folder; on failure the list stays as it was. The subfolders
    // of a large folder fill in over later turns of the event loop.
    FolderError setPath(const QString &folder);
    // Shows the folder last shown on that drive, at first the drive's root.
    FolderError setDrive(const QString &drive);
    // The full path of the folder in that row; empty for none.
    QString folderOf(const QTreeWidgetItem *item) const;
    // True while the subfolders of a large folder are still being listed.
    bool isListing() const;

    // The program's current folder, in the form the lists keep paths in.
    static QString currentFolder();

signals:
    // The folder shown changed, opened by the user or set by code.
    void Change();

protected:
    // A plain indented list: no expand and collapse marks.
    void drawBranches(QPainter *painter, const QRect &rect, const QModelIndex &index) const override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

private:
    FolderError open(const QString &drive, const QString &folder);
    void rebuild();

    const Volumes &m_volumes;
    FolderListing *m_listing;
    QString m_path;
    QTreeWidgetItem *m_shown = nullptr; // the row of the folder shown
    QHash<QString, QString> m_lastShown; // drive root -> folder
};
