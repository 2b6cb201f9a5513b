#pragma once

#include "sound/media_player.h"

#include <QStringList>

// Writes down every call, in order, as "SetMelodyFile(/a/b.wav)" and so on.
class RecordingPlayer final : public MediaPlayer
{
public:
    void ApplyStartupSetting(qint32 value) override;
    void SetMelodyFile(const QString &path) override;
    void EnablePlayer(bool enabled) override;
    void StopMelody() override;
    void RingFallbackTone() override;

    QStringList calls;
    // Only the SetMelodyFile paths, in order.
    QStringList melodies() const;
};
