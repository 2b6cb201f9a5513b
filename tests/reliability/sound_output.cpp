/*
 * Makes sine tones as WAV data, captures what a player sends to its sink as raw samples in a file,
 * and measures that file. The sink writes straight to the descriptor of the open file, while the
 * measuring methods read the file afresh by its name, so each call sees what has been written up
 * to then. A sink holds only the descriptor's number, so the SoundOutput must outlive it.
 */
#include "sound_output.h"

#include <QFileInfo>
#include <QtEndian>

#include <gst/gst.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr int outputRate = 44100;
constexpr int frameBytes = 4;

struct Measure
{
    double loudSeconds = 0;
    double hz = 0;
};

// Goes through the left channel in whole windows of 441 frames (10 ms); a shorter rest at the end
// is left out. The start must not be negative, as it becomes an index.
Measure measure(const QByteArray &raw, double from, double to)
{
    const qsizetype frames = raw.size() / frameBytes;
    std::vector<qint16> left(size_t(std::max<qsizetype>(frames, 0)));
    for (qsizetype i = 0; i < frames; ++i)
        left[size_t(i)] = qFromLittleEndian<qint16>(raw.constData() + i * frameBytes);
    constexpr qsizetype window = outputRate / 100;
    qsizetype loudFrames = 0;
    qsizetype crossings = 0;
    const qsizetype last = std::min(frames, qsizetype(std::min(to, 1e6) * outputRate));
    for (qsizetype start = qsizetype(from * outputRate); start + window <= last; start += window) {
        double sum = 0;
        qsizetype up = 0;
        for (qsizetype i = start; i < start + window; ++i) {
            sum += double(left[size_t(i)]) * left[size_t(i)];
            // Looks back across the window's edge, so a crossing between two windows is not lost.
            up += i > 0 && left[size_t(i - 1)] < 0 && left[size_t(i)] >= 0;
        }
        // The root mean square against full scale: a half-scale sine gives about 0.35, silence 0.
        if (std::sqrt(sum / window) / 32768 > 0.01) {
            loudFrames += window;
            // Quiet windows add neither time nor crossings, so pauses do not lower the frequency:
            // 880 crossings in 2 loud seconds give 440 Hz.
            crossings += up;
        }
    }
    Measure m;
    m.loudSeconds = double(loudFrames) / outputRate;
    if (loudFrames > 0)
        m.hz = crossings / m.loudSeconds;
    return m;
}

} // namespace

QByteArray wavTone(double hz, double seconds)
{
    QByteArray pcm;
    for (int i = 0; i < int(seconds * outputRate); ++i) {
        char le[2];
        qToLittleEndian(qint16(std::lround(16383 * std::sin(2 * std::numbers::pi * hz * i / outputRate))), le);
        pcm.append(le, 2);
    }
    QByteArray wav("RIFF");
    const auto put32 = [&wav](quint32 v) { char le[4]; qToLittleEndian(v, le); wav.append(le, 4); };
    const auto put16 = [&wav](quint16 v) { char le[2]; qToLittleEndian(v, le); wav.append(le, 2); };
    // The RIFF size leaves out its own first 8 bytes: one second of tone gives 36 + 88200.
    put32(quint32(36 + pcm.size()));
    wav.append("WAVEfmt ");
    put32(16);
    put16(1); // PCM
    put16(1); // mono
    put32(outputRate);
    put32(outputRate * 2);
    put16(2);
    put16(16);
    wav.append("data");
    put32(quint32(pcm.size()));
    return wav + pcm;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

SoundOutput::SoundOutput(const QString &path) : m_file(path)
{
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append))
        qFatal("cannot open %s", qPrintable(path));
}

GstMediaPlayer::SinkFactory SoundOutput::sink(bool realTime) const
{
    const QString description =
        QStringLiteral("audioconvert ! audioresample ! audio/x-raw,format=S16LE,rate=%1,channels=2 ! "
                       "fdsink fd=%2 sync=%3")
            .arg(outputRate)
            .arg(m_file.handle())
            .arg(realTime ? QStringLiteral("true") : QStringLiteral("false"));
    return [description]() -> GstElement * {
        GError *error = nullptr;
        // TRUE gives the bin a ghost pad for the unlinked input of audioconvert, through which the
        // player links to it.
        GstElement *bin = gst_parse_bin_from_description(description.toUtf8().constData(), TRUE, &error);
        if (error)
            qCritical("test sink: %s", error->message);
        g_clear_error(&error);
        return bin;
    };
}

double SoundOutput::seconds() const
{
    // 176400 bytes make one second.
    return double(QFileInfo(m_file.fileName()).size()) / frameBytes / outputRate;
}

double SoundOutput::loudSeconds(double from, double to) const
{
    QFile file(m_file.fileName());
    return file.open(QIODevice::ReadOnly) ? measure(file.readAll(), from, to).loudSeconds : 0;
}

double SoundOutput::hz(double from, double to) const
{
    QFile file(m_file.fileName());
    return file.open(QIODevice::ReadOnly) ? measure(file.readAll(), from, to).hz : 0;
}
