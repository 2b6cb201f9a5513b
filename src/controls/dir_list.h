#pragma once

#include "controls/volumes.h"

#include <QHash>
#include <QTreeWidget>

// A folder list: the folders from the top of the file system down to the
// folder it shows, then that folder's subfolders; activating one opens it.
class DirList final : public QTreeWidget
{
    Q_OBJECT

public:
    DirList(const Volumes &volumes, QWidget *parent);

    // The full path of the folder shown.
    QString path() const;
    // Shows the folder; on failure the list stays as it was.
    FolderError setPath(const QString &folder);
    // Shows the folder last shown on that drive, at first the drive's root.
    FolderError setDrive(const QString &drive);

signals:
    // The folder shown changed, opened by the user or set by code.
    void Change();

protected:
    // A plain indented list: no expand and collapse marks.
    void drawBranches(QPainter *painter, const QRect &rect, const QModelIndex &index) const override;

private:
    FolderError open(const QString &drive, const QString &folder);
    void rebuild();

    const Volumes &m_volumes;
    QString m_path;
    QHash<QString, QString> m_lastShown; // drive root -> folder
};
