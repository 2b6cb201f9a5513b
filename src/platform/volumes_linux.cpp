// What counts as a drive on Linux, and how a folder fails to open there.
#include "platform/volumes.h"

#include "platform/file_names.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <algorithm>
#include <iterator>
#include <string_view>

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>

namespace {

const QString rootFolder = QStringLiteral("/");

// File systems that hold no user files: kernel interfaces, memory and
// run-time mounts, packaged applications. Plain constants: a volume list
// asked on a thread of its own may still run while the program ends, after
// the destructors of static objects.
bool isSystemFileSystem(const QByteArray &type)
{
    static constexpr std::string_view types[] = {
        "autofs", "binfmt_misc", "bpf", "cgroup", "cgroup2", "configfs", "debugfs", "devpts",
        "devtmpfs", "efivarfs", "fuse.gvfsd-fuse", "fuse.portal", "fuse.snapfuse", "fusectl",
        "hugetlbfs", "mqueue", "nsfs", "overlay", "proc", "pstore", "ramfs", "rpc_pipefs",
        "securityfs", "squashfs", "sysfs", "tmpfs", "tracefs"};
    const std::string_view name(type.constData(), size_t(type.size()));
    return std::find(std::begin(types), std::end(types), name) != std::end(types);
}

struct Mount
{
    QString root;
    QByteArray type;
    QByteArray source; // the device, as the mount table names it
};

// "\040" and the like, as the mount table writes a space in a path.
QByteArray unescaped(const QByteArray &field)
{
    QByteArray out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field.at(i) == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out.append(char(code));
                i += 3;
                continue;
            }
        }
        out.append(field.at(i));
    }
    return out;
}

// The kernel's mount table, read without asking any mounted file system: a
// share that does not answer must not hold the drive list (QStorageInfo
// asks every volume for its size).
QList<Mount> mountTable()
{
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly))
        return {};
    QList<Mount> mounts;
    const QList<QByteArray> lines = table.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype dash = fields.indexOf("-");
        if (fields.size() < 5 || dash < 5 || dash + 2 >= fields.size())
            continue;
        mounts.append({fileNames::fromBytes(unescaped(fields.at(4))), fields.at(dash + 1), unescaped(fields.at(dash + 2))});
    }
    return mounts;
}

// A device's label, from the names udev gives it (nothing on the volume is read).
QString labelOf(const QByteArray &source)
{
    if (!source.startsWith('/'))
        return {};
    const QString device = QFileInfo(QFile::decodeName(source)).canonicalFilePath();
    QDirIterator labels(QStringLiteral("/dev/disk/by-label"), QDir::Files | QDir::System);
    while (labels.hasNext()) {
        const QFileInfo entry = labels.nextFileInfo();
        if (entry.canonicalFilePath() == device)
            return QString::fromUtf8(QByteArray::fromPercentEncoding(entry.fileName().toUtf8().replace("\\x", "%")));
    }
    return {};
}

// Besides the root: the volume of the home folder and whatever is mounted
// for the user under /media, /run/media or /mnt (removable media, shares).
bool isDrive(const Mount &volume, const QString &homeRoot)
{
    if (isSystemFileSystem(volume.type))
        return false;
    const QString &root = volume.root;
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
    const QList<Mount> mounts = mountTable();
    QList<Volume> all;
    for (const Mount &mount : mounts)
        all.append({mount.root, QString()});
    const QString homeRoot = volumeOf(all, QDir::homePath());
    const auto rootMount = std::find_if(mounts.crbegin(), mounts.crend(),
                                        [](const Mount &mount) { return mount.root == rootFolder; });
    QList<Volume> drives{{rootFolder, rootMount != mounts.crend() ? labelOf(rootMount->source) : QString()}};
    QList<Volume> removable;
    for (const Mount &volume : mounts) {
        const QString &root = volume.root;
        const auto known = [&](const Volume &drive) { return drive.root == root; };
        if (!isDrive(volume, homeRoot) || std::any_of(drives.cbegin(), drives.cend(), known)
            || std::any_of(removable.cbegin(), removable.cend(), known))
            continue;
        if (root == homeRoot)
            drives.append({root, labelOf(volume.source)});
        else
            removable.append({root, labelOf(volume.source)});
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
