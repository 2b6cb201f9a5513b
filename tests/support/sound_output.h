#pragma once

#include "engine/gst_media_player.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QtTest/qtestcase.h>

#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>

class QSignalSpy;

// Fails the test unless value lies within tolerance of wanted; the failure
// says all three.
#define VERIFY_NEAR(value, wanted, tolerance)                                                    \
    do {                                                                                         \
        const double value_ = (value);                                                           \
        QVERIFY2(std::abs(value_ - double(wanted)) < double(tolerance),                          \
                 qPrintable(nearFailure(value_, double(wanted), double(tolerance))));            \
    } while (false)
QString nearFailure(double value, double wanted, double tolerance);

// The fallback tone: four 0.1 s beeps at 880 Hz in 1.2 s.
constexpr double fallbackSeconds = 1.2;
constexpr double fallbackLoudSeconds = 0.4;
constexpr double fallbackHz = 880;

// A melody file: a sine tone at -9 dB RMS as a 16-bit mono WAV file at 44.1 kHz.
QByteArray wavTone(double hz, double seconds);

bool writeFile(const QString &path, const QByteArray &bytes);
QByteArray readFile(const QString &path);

// The states a player's stateChanged spy has seen, in order.
QList<GstMediaPlayer::State> states(const QSignalSpy &spy);

// What the left channel of raw 16-bit stereo at 44.1 kHz holds between two
// times: its length, the seconds above 1 % of full scale (in 10 ms windows),
// its level, and the frequency of its loud part from upward zero crossings.
struct Sound
{
    double seconds = 0;
    double loudSeconds = 0;
    double rmsDb = -200;
    double hz = 0;
};
Sound analyse(const QByteArray &raw, double from = 0, double to = 1e9);

// What a player's sound went to: raw 16-bit stereo at 44.1 kHz, appended
// through one descriptor, so that a restart, a repeat or a replacement shows
// as more audio in the same file.
class SoundOutput final
{
public:
    explicit SoundOutput(const QString &path);

    // The player's sink: as fast as it decodes, or in real time, as a sound
    // card takes it.
    GstMediaPlayer::SinkFactory sink(bool realTime = false) const;

    // The same output behind a gate: while it is shut, every state change
    // of the output waits, as pulsesink waits on a sound server that has
    // stopped answering.
    class Gate;
    GstMediaPlayer::SinkFactory heldSink(std::shared_ptr<Gate> gate, bool realTime = false) const;

    // The same output, in real time, where the sound stops that many
    // seconds into passes of the player's stream, counted from 1 at each
    // start or repeat: in a dropped pass nothing more reaches the output,
    // not even its end, as in a stream that is stuck; in a held pass the
    // output keeps what came for 2.5 s, as behind a sound server that
    // stops answering for a while.
    enum class Stall { Drop, Hold };
    GstMediaPlayer::SinkFactory stallingSink(Stall stall, double after, int firstPass, int passes) const;

    QByteArray read() const;
    double seconds() const;
    Sound sound(double from = 0, double to = 1e9) const { return analyse(read(), from, to); }

private:
    QString description(bool realTime) const;

    QFile m_file;
};

class SoundOutput::Gate final
{
public:
    void shut();
    void open();
    // How many state changes wait now, and how many held outputs exist.
    int waiting() const;
    int outputs() const;

    // For the outputs.
    void pass();
    void made(int change);

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_shut = false;
    int m_waiting = 0;
    int m_outputs = 0;
};
