// What counts as a drive on Linux, and how a folder fails to open there.
#include "platform/volumes.h"

#include "platform/file_names.h"

#include <QDir>
#include <QSet>
#include <QStorageInfo>

#include <algorithm>

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>

namespace {

const QString rootFolder = QStringLiteral("/");

// File systems that hold no user files: kernel interfaces, memory and
// run-time mounts, packaged applications.
bool isSystemFileSystem(const QByteArray &type)
{
    static const QSet<QByteArray> types{
        "autofs", "binfmt_misc", "bpf", "cgroup", "cgroup2", "configfs", "debugfs", "devpts",
        "devtmpfs", "efivarfs", "fuse.gvfsd-fuse", "fuse.portal", "fuse.snapfuse", "fusectl",
        "hugetlbfs", "mqueue", "nsfs", "overlay", "proc", "pstore", "ramfs", "rpc_pipefs",
        "securityfs", "squashfs", "sysfs", "tmpfs", "tracefs"};
    return types.contains(type);
}

// Besides the root: the volume of the home folder and whatever is mounted
// for the user under /media, /run/media or /mnt (removable media, shares).
bool isDrive(const QStorageInfo &volume, const QString &homeRoot)
{
    if (isSystemFileSystem(volume.fileSystemType()))
        return false;
    const QString root = volume.rootPath();
    if (root == homeRoot)
        return true;
    for (const char *place : {"/media/", "/run/media/", "/mnt/"})
        if (root.startsWith(QLatin1String(place)))
            return true;
    return false;
}

} // namespace

QList<Volume> SystemVolumes::list() const
{
    const QString homeRoot = QStorageInfo(QDir::homePath()).rootPath();
    QList<Volume> drives{{rootFolder, QStorageInfo::root().name()}};
    QList<Volume> removable;
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes()) {
        const QString root = volume.rootPath();
        const auto known = [&](const Volume &drive) { return drive.root == root; };
        if (!isDrive(volume, homeRoot) || std::any_of(drives.cbegin(), drives.cend(), known)
            || std::any_of(removable.cbegin(), removable.cend(), known))
            continue;
        if (root == homeRoot)
            drives.append({root, volume.name()});
        else
            removable.append({root, volume.name()});
    }
    std::sort(removable.begin(), removable.end(),
              [](const Volume &a, const Volume &b) { return a.root < b.root; });
    return drives + removable;
}

bool SystemVolumes::isReady(const QString &root) const
{
    if (root == rootFolder)
        return true;
    // A medium taken out leaves its mount point behind as a plain folder.
    const QStorageInfo volume(root);
    return volume.isValid() && volume.isReady() && volume.rootPath() == root;
}

FolderError SystemVolumes::openFolder(const QString &folder) const
{
    const QByteArray name = fileNames::toBytes(folder);
    if (DIR *dir = ::opendir(name.constData())) {
        ::closedir(dir);
        return FolderError::None;
    }
    switch (errno) {
    case ENOMEDIUM:
    case ENODEV:
    case ENXIO:
    case EIO:
        return FolderError::DeviceUnavailable;
    case EACCES: {
        // A folder that may not be read is still shown, with nothing in it.
        struct stat info {};
        return ::stat(name.constData(), &info) == 0 && S_ISDIR(info.st_mode) ? FolderError::None
                                                                              : FolderError::Other;
    }
    default:
        return FolderError::Other;
    }
}
