#pragma once

#include "platform/volumes.h"

#include <QComboBox>

#include <functional>

class VolumeAsker;

// A drop-down list of drives: the volumes a user picks files from, asked off
// the window thread.
class DriveList final : public QComboBox
{
    Q_OBJECT

public:
    DriveList(VolumeAsker &asker, QWidget *parent);

    // The root of the selected drive.
    QString drive() const;
    // Selects the drive that the path lies on; before the volumes first
    // answer, quietly once they do.
    void setDrive(const QString &path);

    // Volumes come and go: the list is read afresh whenever it drops down,
    // and drops down once they have answered (or not in time).
    void showPopup() override;

signals:
    // The drive changed, picked by the user or set by code.
    void Change();

private:
    void refresh(std::function<void()> then = {});
    void select(const QString &path);

    VolumeAsker &m_asker;
    QList<Volume> m_drives;
    bool m_answered = false; // the volumes have answered once, or failed to in time
    QString m_wanted; // the path to select once they do
};
