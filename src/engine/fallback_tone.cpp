/*
 * Synthesises the beeps as samples in memory and puts a 44-byte WAV header in front. samples()
 * runs first because the header states the data size in two places. Both go through append16 and
 * append32, which write little-endian on any host, as WAV requires.
 */
#include "engine/fallback_tone.h"

#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr int sampleRate = 16000;
constexpr double frequency = 880.0;
constexpr double amplitude = 0.5;
constexpr int beeps = 4;
constexpr int beepMs = 100;
constexpr int gapMs = 100;
constexpr int pauseMs = 400;
// Short ramps at both ends of a beep keep it free of clicks.
constexpr int rampMs = 5;

void append16(QByteArray &bytes, quint16 value)
{
    char le[2];
    qToLittleEndian(value, le);
    bytes.append(le, 2);
}

void append32(QByteArray &bytes, quint32 value)
{
    char le[4];
    qToLittleEndian(value, le);
    bytes.append(le, 4);
}

QByteArray samples()
{
    const int beepSamples = sampleRate * beepMs / 1000;
    const int rampSamples = sampleRate * rampMs / 1000;
    const int totalMs = beeps * (beepMs + gapMs) + pauseMs;
    QByteArray pcm;
    pcm.reserve(sampleRate * totalMs / 1000 * 2);
    for (int beep = 0; beep < beeps; ++beep) {
        for (int i = 0; i < beepSamples; ++i) {
            // Distance to the nearer end, so one formula serves both ramps: with 1600 samples and
            // a ramp of 80, i = 40 and i = 1559 both give an envelope of 0.5.
            const int edge = std::min(i, beepSamples - 1 - i);
            const double envelope = std::min(1.0, double(edge) / rampSamples);
            const double value = amplitude * envelope
                                 * std::sin(2 * std::numbers::pi * frequency * i / sampleRate);
            // At amplitude 0.5 the value stays within ±16384, so it fits qint16; quint16 only
            // carries its bits.
            append16(pcm, quint16(qint16(std::lround(value * 32767))));
        }
        pcm.append(sampleRate * gapMs / 1000 * 2, '\0');
    }
    pcm.append(sampleRate * pauseMs / 1000 * 2, '\0');
    return pcm;
}

} // namespace

QByteArray fallbackToneWav()
{
    const QByteArray pcm = samples();
    QByteArray wav;
    wav.reserve(44 + pcm.size());
    wav.append("RIFF");
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36.
    append32(wav, 36 + pcm.size());
    wav.append("WAVEfmt ");
    append32(wav, 16);
    append16(wav, 1);              // PCM
    append16(wav, 1);              // mono
    append32(wav, sampleRate);
    append32(wav, sampleRate * 2); // bytes per second
    append16(wav, 2);              // bytes per frame
    append16(wav, 16);             // bits per sample
    wav.append("data");
    append32(wav, pcm.size());
    wav.append(pcm);
    return wav;
}
