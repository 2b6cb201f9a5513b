#pragma once

#include "sound/gst_media_player.h"

#include <QByteArray>
#include <QFile>
#include <QString>

// A melody file: a sine tone as a 16-bit mono WAV file at 44.1 kHz.
QByteArray wavTone(double hz, double seconds);

bool writeFile(const QString &path, const QByteArray &bytes);

// What a player's sound went to: raw 16-bit stereo at 44.1 kHz, appended
// through one descriptor, so that every play adds to the same file.
class SoundOutput final
{
public:
    explicit SoundOutput(const QString &path);

    // The player's sink: as fast as it decodes, or in real time.
    GstMediaPlayer::SinkFactory sink(bool realTime = false) const;

    double seconds() const;
    // Seconds with sound above 1 % of full scale, and the frequency of that
    // sound from its upward zero crossings, between two times of the output.
    double loudSeconds(double from = 0, double to = 1e9) const;
    double hz(double from = 0, double to = 1e9) const;

private:
    QFile m_file;
};
