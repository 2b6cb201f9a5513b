#pragma once

#include "platform/volumes.h"

#include <QSet>

// Volumes over real folders, where the test decides which drives are listed,
// which are not ready, under which roots every folder fails to open, and how
// many of the next openings fail anyway. Such folders answer at once: the
// lists ask them on the window thread.
class FakeVolumes final : public Volumes
{
public:
    QList<Volume> drives{{QStringLiteral("/"), QString()}};
    QSet<QString> notReady;
    QSet<QString> broken;
    mutable int otherFailures = 0;
    mutable QStringList opened; // every folder asked for, in order

    QList<Volume> list() const override { return drives; }
    bool answersAtOnce() const override { return true; }

    bool isReady(const QString &root) const override { return !notReady.contains(root); }

    FolderError openFolder(const QString &folder) const override
    {
        opened << folder;
        for (const QString &root : broken)
            if (volumeOf({{root, QString()}}, folder) == root)
                return FolderError::Other;
        if (otherFailures > 0) {
            --otherFailures;
            return FolderError::Other;
        }
        return SystemVolumes().openFolder(folder);
    }
};
