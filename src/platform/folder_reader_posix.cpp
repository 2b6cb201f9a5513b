// Linux: names as readdir gives them, bytes that need not be UTF-8.
#include "platform/folder_reader.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

struct FolderReader::Open
{
    explicit Open(DIR *dir) : dir(dir) {}
    ~Open() { ::closedir(dir); }
    Q_DISABLE_COPY_MOVE(Open)

    DIR *const dir;
};

FolderReader::FolderReader(const QByteArray &folder)
{
    if (DIR *dir = ::opendir(folder.constData()))
        m_open = std::make_unique<Open>(dir);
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
    DIR *const dir = m_open->dir;
    for (qsizetype seen = 0; seen < count; ++seen) {
        const dirent *entry = ::readdir(dir);
        if (!entry) {
            m_open.reset();
            return false;
        }
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        unsigned char type = entry->d_type;
        // Links and file systems that do not tell the type: ask, following links.
        if (type == DT_LNK || type == DT_UNKNOWN) {
            struct stat info {};
            if (::fstatat(::dirfd(dir), name, &info, 0) != 0)
                continue; // a broken link, or gone meanwhile
            type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        // Pipes, sockets and devices are no melodies: opening a pipe can wait for ever.
        if (type == DT_DIR)
            into.append({QByteArray(name), Kind::Folder});
        else if (type == DT_REG)
            into.append({QByteArray(name), Kind::File});
    }
    return true;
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
