// Systems whose file names are Unicode (Windows keeps UTF-16): Qt's lister
// gives each name exactly; its bytes are the UTF-8 that fileNames makes.
#include "platform/folder_reader.h"

#include "platform/file_names.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

struct FolderReader::Open
{
    // Without QDir::System: no devices, pipes or broken links.
    explicit Open(const QString &folder) : entries(folder, QDir::Dirs | QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)
    {
    }

    QDirIterator entries;
};

FolderReader::FolderReader(const QByteArray &folder)
{
    // The lister does not say when a folder fails to open: ask first.
    const QString path = fileNames::fromBytes(folder);
    if (QFileInfo(path).isDir() && QDir(path).isReadable())
        m_open = std::make_unique<Open>(path);
}

FolderReader::~FolderReader() = default;

bool FolderReader::isOpen() const
{
    return m_open != nullptr;
}

bool FolderReader::read(qsizetype count, QList<Entry> &into)
{
    if (!m_open)
        return false;
    for (qsizetype seen = 0; seen < count; ++seen) {
        if (!m_open->entries.hasNext()) {
            m_open.reset();
            return false;
        }
        // Links count as what they lead to.
        const QFileInfo entry = m_open->entries.nextFileInfo();
        if (entry.isDir())
            into.append({fileNames::toBytes(entry.fileName()), Kind::Folder});
        else if (entry.isFile())
            into.append({fileNames::toBytes(entry.fileName()), Kind::File});
    }
    return true;
}

QByteArray currentFolderBytes()
{
    return fileNames::toBytes(QDir::currentPath());
}
