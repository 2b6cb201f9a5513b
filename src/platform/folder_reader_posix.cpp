// Linux: names as readdir gives them, bytes that need not be UTF-8.
#include "platform/folder_reader.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

class DirectoryStream final : public FolderReader::Open
{
public:
    explicit DirectoryStream(DIR *dir) : m_dir(dir) {}
    ~DirectoryStream() override { ::closedir(m_dir); }
    Q_DISABLE_COPY_MOVE(DirectoryStream)

    bool next(QByteArray &name, std::optional<FolderReader::Kind> &kind) override
    {
        const dirent *entry = ::readdir(m_dir);
        if (!entry)
            return false;
        const char *entryName = entry->d_name;
        if (std::strcmp(entryName, ".") == 0 || std::strcmp(entryName, "..") == 0)
            return true;
        unsigned char type = entry->d_type;
        // Links and file systems that do not tell the type: ask, following links.
        if (type == DT_LNK || type == DT_UNKNOWN) {
            struct stat info {};
            if (::fstatat(::dirfd(m_dir), entryName, &info, 0) != 0)
                return true; // a broken link, or gone meanwhile
            type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        // Pipes, sockets and devices are no melodies: opening a pipe can wait for ever.
        if (type == DT_DIR)
            kind = FolderReader::Kind::Folder;
        else if (type == DT_REG)
            kind = FolderReader::Kind::File;
        name = QByteArray(entryName);
        return true;
    }

private:
    DIR *const m_dir;
};

} // namespace

std::unique_ptr<FolderReader::Open> FolderReader::open(const QByteArray &folder)
{
    DIR *dir = ::opendir(folder.constData());
    return dir ? std::make_unique<DirectoryStream>(dir) : nullptr;
}

QByteArray currentFolderBytes()
{
    QByteArray folder(256, Qt::Uninitialized);
    while (!::getcwd(folder.data(), size_t(folder.size()))) {
        if (errno != ERANGE)
            return QByteArray(); // removed while the program is in it
        folder.resize(folder.size() * 2);
    }
    folder.truncate(qsizetype(std::strlen(folder.constData())));
    return folder;
}
