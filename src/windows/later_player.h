#pragma once

#include "sound/media_player.h"

#include <QtGlobal>
#include <memory>
#include <optional>

// The melody player, made from its module (sound/player_module.cpp) when it
// is first needed, so that GStreamer's libraries are not loaded at exec
// before the first frame. The program starts it on the turn after the main
// window's first paint; a melody handed sooner makes it at once.
class LaterPlayer final : public MediaPlayer
{
public:
    LaterPlayer() = default;
    ~LaterPlayer() override;
    Q_DISABLE_COPY_MOVE(LaterPlayer)

    void start();

    void ApplyStartupSetting(qint32 value) override;
    void SetMelodyFile(const QString &path) override;
    void EnablePlayer(bool enabled) override;
    void StopMelody() override;

private:
    using Start = void (*)(MediaPlayer *);

    MediaPlayer *made();

    std::unique_ptr<MediaPlayer> m_player;
    Start m_start = nullptr;
    std::optional<qint32> m_startupSetting;
    bool m_failed = false;
};
