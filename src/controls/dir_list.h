#pragma once

#include "platform/volumes.h"

#include <QHash>
#include <QTreeWidget>

#include <functional>

class FolderListing;
class VolumeAsker;

// A folder list: the folders from the top of the file system down to the
// folder it shows, then that folder's subfolders; activating one opens it.
// Folder names that are not UTF-8 are shown as readable as they can be and
// opened with their bytes intact (platform/file_names.h). Whether a folder
// can be opened is asked off the window thread; a folder that does not answer
// in time is shown, empty.
class DirList final : public QTreeWidget
{
    Q_OBJECT

public:
    // Told how an opening ended: shown (None), or why not.
    using Then = std::function<void(FolderError)>;

    DirList(VolumeAsker &asker, QWidget *parent);

    // The full path of the folder shown.
    QString path() const;
    // Shows the folder; on failure the list stays as it was. The subfolders
    // of a large folder fill in over later turns of the event loop. Returns
    // the answer when the volumes gave it at once, else Asking; `then` gets
    // it either way, or Asking when a later opening overtook this one (and
    // this folder is not shown).
    FolderError setPath(const QString &folder, Then then = {});
    // Shows the folder last shown on that drive, at first the drive's root.
    FolderError setDrive(const QString &drive, Then then = {});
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
    // An empty drive: the drive the folder lies on.
    FolderError open(const QString &drive, const QString &folder, Then then);
    void show(const QString &drive, const QString &folder);
    void rebuild();

    VolumeAsker &m_asker;
    FolderListing *m_listing;
    quint64 m_opening = 0; // counts openings: only the latest one's answer counts
    QString m_path;
    QTreeWidgetItem *m_shown = nullptr; // the row of the folder shown
    QHash<QString, QString> m_lastShown; // drive root -> folder
};
