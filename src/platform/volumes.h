#pragma once

#include "platform/folder_reader.h"

#include <QList>
#include <QString>

#include <chrono>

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
    Asking, // not answered yet: the answer comes later
};

// The volumes a user picks melodies from, whether a folder can be opened now
// and what it holds; the lists reach the file system through here so a test
// can offer a drive that is not ready or a share that does not answer.
// Each call may wait as long as the file system does (a network share whose
// server is gone never answers): the lists call them off the window thread,
// from any thread, and give up on an answer after answerBound().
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
    // The folder's files and subfolders, links followed; none when it cannot be read.
    virtual QList<FolderReader::Entry> entriesOf(const QString &folder) const;

    // How long the lists wait for an answer before they show a folder or a
    // volume as empty.
    virtual std::chrono::milliseconds answerBound() const { return std::chrono::seconds(1); }
    // Volumes that answer at once, always (folders a test made), are asked on
    // the window thread, so that each step's result is there when it returns.
    virtual bool answersAtOnce() const { return false; }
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
