#pragma once

#include <QList>
#include <QString>

// Joins a folder and a name in the paths the program keeps.
inline constexpr QChar pathSeparator = u'/';

// A volume the drive list offers: its root folder and a label, if it has one.
struct Volume
{
    QString root;
    QString label;
};

// Why a folder could not be opened.
enum class FolderError {
    None,
    DeviceUnavailable, // the volume is not ready, as a drive without a medium
    Other,
};

// The volumes a user picks melodies from, and whether a folder can be opened
// now; the lists reach the file system through here so a test can offer a
// drive that is not ready.
class Volumes
{
public:
    virtual ~Volumes() = default;

    // The volumes to offer, the root volume first.
    virtual QList<Volume> list() const = 0;
    // False when the volume with this root cannot be read now.
    virtual bool isReady(const QString &root) const = 0;
    // Whether the folder can be shown; one that exists but may not be listed
    // can still be shown.
    virtual FolderError openFolder(const QString &folder) const = 0;
};

// The root of the volume, among those given, that the path lies on: the
// longest root the path starts with; empty when none does.
QString volumeOf(const QList<Volume> &volumes, const QString &path);

// The volumes of the system this program runs on.
class SystemVolumes final : public Volumes
{
public:
    QList<Volume> list() const override;
    bool isReady(const QString &root) const override;
    FolderError openFolder(const QString &folder) const override;
};
