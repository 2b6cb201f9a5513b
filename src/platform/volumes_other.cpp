// Platforms other than Linux: every mounted volume is a drive.
#include "platform/volumes.h"

#include <QFileInfo>
#include <QStorageInfo>

QList<Volume> SystemVolumes::list() const
{
    const QStorageInfo root = QStorageInfo::root();
    QList<Volume> drives{{root.rootPath(), root.name()}};
    // The root already leads the list, so it is skipped here.
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes())
        if (volume.isValid() && volume.rootPath() != root.rootPath())
            drives.append({volume.rootPath(), volume.name()});
    return drives;
}

bool SystemVolumes::isReady(const QString &root) const
{
    // Any path on a ready volume passes, since the root found is not compared with the one given.
    const QStorageInfo volume(root);
    return volume.isValid() && volume.isReady();
}

FolderError SystemVolumes::openFolder(const QString &folder) const
{
    // Every failure comes back as Other; DeviceUnavailable is not told apart here.
    return QFileInfo(folder).isDir() ? FolderError::None : FolderError::Other;
}
