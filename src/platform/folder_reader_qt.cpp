// Systems whose file names are Unicode (Windows keeps UTF-16): Qt's lister
// gives each name exactly; its bytes are the UTF-8 that fileNames makes.
#include "platform/folder_reader.h"

#include "platform/file_names.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace {

class Listing final : public FolderReader::Open
{
public:
    // Without QDir::System: no devices, pipes or broken links.
    explicit Listing(const QString &folder) : m_entries(folder, QDir::Dirs | QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)
    {
    }

    bool next(QByteArray &name, std::optional<FolderReader::Kind> &kind) override
    {
        if (!m_entries.hasNext())
            return false;
        // Links count as what they lead to.
        const QFileInfo entry = m_entries.nextFileInfo();
        if (entry.isDir())
            kind = FolderReader::Kind::Folder;
        else if (entry.isFile())
            kind = FolderReader::Kind::File;
        name = fileNames::toBytes(entry.fileName());
        return true;
    }

private:
    QDirIterator m_entries;
};

} // namespace

std::unique_ptr<FolderReader::Open> FolderReader::open(const QByteArray &folder)
{
    // The lister does not say when a folder fails to open: ask first.
    const QString path = fileNames::fromBytes(folder);
    if (!QFileInfo(path).isDir() || !QDir(path).isReadable())
        return nullptr;
    return std::make_unique<Listing>(path);
}

QByteArray currentFolderBytes()
{
    return fileNames::toBytes(QDir::currentPath());
}
