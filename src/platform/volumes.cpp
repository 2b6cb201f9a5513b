/*
 * Finds the volume that holds a path by comparing text alone.
 */
#include "platform/volumes.h"

QString volumeOf(const QList<Volume> &volumes, const QString &path)
{
    QString best;
    for (const Volume &volume : volumes) {
        const QString &root = volume.root;
        // A separator must follow the root, so /mnt/a does not hold /mnt/ab.
        const bool inside = path == root
                            || (path.startsWith(root)
                                && (root.endsWith(pathSeparator) || path.at(root.size()) == pathSeparator));
        if (inside && root.size() > best.size())
            best = root;
    }
    return best;
}
