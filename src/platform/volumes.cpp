/*
 * Picks the volume a path lies on by longest matching root, and reads a folder whole through
 * FolderReader.
 */
#include "platform/volumes.h"

#include "platform/file_names.h"

QString volumeOf(const QList<Volume> &volumes, const QString &path)
{
    QString best;
    for (const Volume &volume : volumes) {
        const QString &root = volume.root;
        // Root "/media/a" must not claim "/media/ab"; at() stays in range because a differing path
        // that starts with root is longer.
        const bool inside = path == root
                            || (path.startsWith(root)
                                && (root.endsWith(pathSeparator) || path.at(root.size()) == pathSeparator));
        if (inside && root.size() > best.size())
            best = root;
    }
    return best;
}

QList<FolderReader::Entry> Volumes::entriesOf(const QString &folder) const
{
    FolderReader reader(fileNames::toBytes(folder));
    QList<FolderReader::Entry> entries;
    // 4096 bounds one batch, not the total: read appends.
    while (reader.read(4096, entries)) {
    }
    return entries;
}
