#pragma once

#include "supervisor/set_to_ring.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

class AlarmNotice;

// The faults of the sound that keep an alarm from being heard, told on the
// desktop's notice once each, besides the line on standard error that the
// player writes. A fault is told as soon as something is set to ring: an
// alarm ticked with a melody and its time accepted, or the chime running
// with a melody; found while nothing is, it waits for that. What is set
// to ring is asked of the program, which reads only the windows that
// exist: none is created for it.
class SoundFaults final : public QObject
{
    Q_OBJECT

public:
    enum class Fault {
        NoOutput, // no sound server and no sound device
        NoPlayer, // the player's part is missing or damaged
        Unheard,  // not even the fallback tone reaches the output: told at once
    };

    SoundFaults(Armed &armed, AlarmNotice &notice);
    Q_DISABLE_COPY_MOVE(SoundFaults)

    void found(Fault fault);
    // A melody format ("WAV", "MP3", "ASF", "WMA", "MIDI") that cannot be
    // decoded, told when a melody of that file extension is set to ring.
    void decoderMissing(const QString &format, const QString &package = QString());
    // A line the player wrote on standard error, with or without the
    // program's "tikalon: "; the faults among such lines are taken as above.
    // False for any other line.
    bool heard(const QString &line);

    // Tells what waits for what is set to ring now. Runs at every turn of
    // the clock face's second while something waits.
    void check();
    // The clock face's second has turned: looked at then, with no wake-up
    // of its own.
    void secondTurned();

private:
    struct Waiting
    {
        QString key; // told once per key
        QString title;
        QString body;
        QString format; // only for a melody of this format; empty: for any
        bool now = false; // found while an alarm or chime sounds: told at once
    };

    void add(Waiting waiting);
    // The melody paths of what is set to ring now.
    QStringList armedMelodies();

    Armed &m_armed;
    AlarmNotice &m_notice;
    QList<Waiting> m_waiting;
    QSet<QString> m_known;
};
