#pragma once

#include "platform/volumes.h"

#include <QComboBox>

// A drop-down list of drives: the volumes a user picks files from.
class DriveList final : public QComboBox
{
    Q_OBJECT

public:
    DriveList(const Volumes &volumes, QWidget *parent);

    // The root of the selected drive.
    QString drive() const;
    // Selects the drive that the path lies on.
    void setDrive(const QString &path);

    // Volumes come and go: the list is read afresh whenever it drops down.
    void showPopup() override;

signals:
    // The drive changed, picked by the user or set by code.
    void Change();

private:
    void refresh();

    const Volumes &m_volumes;
    QList<Volume> m_drives;
};
