#pragma once

#include <QListWidget>

class FolderListing;
class VolumeAsker;

// The files of one folder that match a pattern list such as "*.wav;*.mp3".
// A name that is not UTF-8 is listed too: shown as readable as it can be,
// and given back with its bytes intact (platform/file_names.h).
class FileList final : public QListWidget
{
    Q_OBJECT

public:
    FileList(VolumeAsker &asker, QWidget *parent);

    // Patterns separated by ";", matched regardless of case.
    void setPattern(const QString &patterns);
    // Lists the folder's matching files, none selected; a folder that
    // cannot be read, or does not answer in time, lists nothing. The files
    // are read off the window thread, and a large folder fills the list over
    // later turns of the event loop.
    void setPath(const QString &folder);
    QString path() const;
    // The selected file's name alone; empty when none is selected.
    QString fileName() const;
    // The name of the file in that row, as fileName() gives it.
    QString nameAt(int row) const;
    // True while a large folder is still being listed.
    bool isListing() const;

signals:
    void DblClick();

private:
    void relist();

    FolderListing *m_listing;
    QString m_path;
    QStringList m_names; // row by row; the rows only show them
};
