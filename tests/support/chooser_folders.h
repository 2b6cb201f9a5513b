#pragma once

#include <QString>
#include <QTemporaryDir>

// The folders a melody chooser test runs over, in a temporary place: the
// drive "music" with the folder "sub" the program starts in (b.wav and an
// empty "inner"), and the drive "stick" with stick.wav and deep/deeper.wma.
// The current folder is "sub" while the folders last.
class ChooserFolders final
{
public:
    ChooserFolders();
    ~ChooserFolders();
    Q_DISABLE_COPY_MOVE(ChooserFolders)

    // A name in the place, as QTemporaryDir gives it.
    QString filePath(const QString &name) const { return m_place.filePath(name); }

private:
    QTemporaryDir m_place;
    QString m_previousFolder;

public:
    const QString base; // the place, its path canonical
    const QString music;
    const QString start; // music/sub
    const QString stick;
};
