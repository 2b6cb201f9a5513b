#pragma once

#include <QString>

// The one sound output of the program. Handlers reach it as Form1's
// MediaPlayer1; tests put a recording fake in its place.
class MediaPlayer
{
public:
    virtual ~MediaPlayer() = default;

    // Called once, before the main window is first shown.
    virtual void ApplyStartupSetting(qint32 value) = 0;
    // Starts playing the file at once; an empty path starts nothing.
    virtual void SetMelodyFile(const QString &path) = 0;
    virtual void EnablePlayer(bool enabled) = 0;
    // Stops what plays; harmless when nothing does.
    virtual void StopMelody() = 0;
    // An alarm due with no melody chosen: the fallback tone, repeating
    // until stopped, as a melody that cannot play would give.
    virtual void RingFallbackTone() = 0;
};
