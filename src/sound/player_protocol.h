#pragma once

#include <QByteArray>
#include <QString>

// What the clock and its player process say to each other: one line a
// message, a word and its arguments. Paths travel as base64 of their
// UTF-16 text, so that any file name, newlines and all, comes through whole.
//
// Clock to player:
//   play PATH REPEATS   a melody handed over, REPEATS 1 for an alarm
//   repeat 1|0          the melody that plays repeats (or stops repeating)
//   tone PATH REPEATS   the fallback tone in the melody's place
//   stop                "Стоп музыка"
//   prepare PATH        a melody is due in a few seconds: have it ready
//   unprepare           what was made ready is no longer due
//   ping N              answered with pong N by the player's main thread
// Player to clock:
//   ready VERSION       the player runs and reads, and speaks this version
//                       of the protocol; the clock uses no player of another
//   pong N
//   idle | melody PATH | fallback PATH   what the player plays now
//   prepared PATH       the melody made ready has reached its first sound, unheard
//   heard PATH          a pass of what plays (PATH, or its fallback tone) has
//                       put its first sound above -50 dBFS through the output
//   nooutput            what plays goes to no output (no server, no device):
//                       it is not heard until one comes, when it says heard
// The clock ends the player by closing its input.
namespace playerProtocol {

// Said with "ready"; a bare "ready" is the first version's.
constexpr qint64 version = 2;

// The path of an alarm with no melody chosen, whose fallback tone sounds: no
// melody path is relative.
QString toneOnly();

struct Message
{
    QByteArray word;
    QString path;
    qint64 number = 0;
};

QByteArray line(const char *word);
QByteArray line(const char *word, qint64 number);
QByteArray line(const char *word, const QString &path, qint64 number = -1);

// A line without its newline; an unknown or damaged line gives an empty word.
Message parse(const QByteArray &line);

} // namespace playerProtocol
