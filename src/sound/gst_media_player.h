#pragma once

#include "sound/media_player.h"

// Placeholder until the GStreamer player lands.
class GstMediaPlayer final : public MediaPlayer
{
public:
    void ApplyStartupSetting(qint32) override {}
    void SetMelodyFile(const QString &) override {}
    void EnablePlayer(bool) override {}
    void StopMelody() override {}
};
