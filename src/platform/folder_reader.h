#pragma once

#include <QByteArray>
#include <QList>

#include <memory>
#include <optional>

// Reads a folder's entries with their names as the file system holds them,
// a bounded number at a time, so that a caller can spread a large folder
// over several steps. On Linux Qt's QDir would decode the names first, and
// lose the bytes of a name that is not UTF-8; where names are Unicode
// (Windows keeps UTF-16) Qt's lister is exact and the bytes are its UTF-8.
class FolderReader final
{
public:
    enum class Kind { File, Folder };

    struct Entry
    {
        QByteArray name;
        Kind kind;
    };

    explicit FolderReader(const QByteArray &folder);
    ~FolderReader();
    FolderReader(const FolderReader &) = delete;
    FolderReader &operator=(const FolderReader &) = delete;

    // False when the folder could not be opened (missing, not readable).
    bool isOpen() const;
    // Appends up to `count` entries that are regular files or folders, links
    // followed, "." and ".." left out. Returns false once the folder is read
    // to its end.
    bool read(qsizetype count, QList<Entry> &into);

    // The open folder as each system reads it (folder_reader_posix.cpp,
    // folder_reader_qt.cpp), one entry a step.
    class Open
    {
    public:
        virtual ~Open() = default;
        // False at the folder's end. Sets `kind` for a regular file or a
        // folder (links followed), leaves it empty for any other entry.
        virtual bool next(QByteArray &name, std::optional<Kind> &kind) = 0;
    };

private:
    // Null when the folder cannot be opened.
    static std::unique_ptr<Open> open(const QByteArray &folder);

    std::unique_ptr<Open> m_open;
};

// The current folder's path as the file system holds it.
QByteArray currentFolderBytes();
