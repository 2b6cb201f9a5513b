#pragma once

#include <QByteArray>
#include <QString>

// What the clock and its player process say to each other: one line a
// message, a word and its arguments. Paths travel as base64 of their
// UTF-16 text, so that any file name, newlines and all, comes through
// whole; "-" is no path. Each side says its whole state, never a step:
//
// Clock to player:
//   want GEN SOUND PATH REPEATS READY
//                       what the clock wants now, GEN one more at each
//                       change: SOUND melody, tone (the fallback tone in
//                       PATH's place) or none; REPEATS 1 for an alarm,
//                       which repeats until a want of none, 0 for a chime,
//                       heard once; READY the melody due in a few seconds,
//                       to be made ready while nothing sounds. A new
//                       player is given the last want, nothing else.
//   ping N              answered with pong N by the player's main thread
// Player to clock:
//   ready VERSION       the player runs and reads, and speaks this version
//                       of the protocol; the clock uses no player of another
//   pong N
//   is GEN SOUND PATH HEARD READY
//                       what the player does now, as of want GEN: SOUND
//                       idle, melody or fallback (PATH could not be played:
//                       the tone sounds in its place); HEARD no, yes (a
//                       pass of it has put its first sound above -50 dBFS
//                       through the output) or none (it goes to no output,
//                       no server, no device, from its start or since its
//                       output went, heard before or not: it is heard,
//                       yes again, once one comes);
//                       READY the melody made ready up to its first sound.
//                       Said at each change.
// The clock ends the player by closing its input.
namespace playerProtocol {

// Said with "ready"; a bare "ready" is the first version's.
constexpr qint64 version = 3;

// No line of either side is longer: two paths of PATH_MAX as base64 of
// UTF-16 are about 22 KiB.
constexpr qsizetype longestLine = 64 * 1024;

// The path of an alarm with no melody chosen, whose fallback tone sounds: no
// melody path is relative.
QString toneOnly();

// The clock's whole wanted state.
struct Want
{
    enum class Sound { None, Melody, Tone };
    qint64 generation = 0;
    Sound sound = Sound::None;
    QString path;
    bool repeats = false;
    QString ready;

    // The same wish, whatever its number.
    bool sameAs(const Want &other) const;
};

// The player's whole actual state.
struct Actual
{
    enum class Sound { Idle, Melody, Fallback };
    enum class Heard { No, Yes, NoOutput };
    qint64 generation = 0;
    Sound sound = Sound::Idle;
    QString path;
    Heard heard = Heard::No;
    QString ready;

    bool operator==(const Actual &) const = default;
};

struct Message
{
    // "want", "is", "ready", "ping", "pong"; empty for an unknown or damaged line.
    QByteArray word;
    // ready's version, ping's and pong's number.
    qint64 number = 0;
    Want want;
    Actual actual;
};

QByteArray line(const char *word, qint64 number);
QByteArray line(const Want &want);
QByteArray line(const Actual &actual);

// A line with or without its newline; an unknown or damaged line gives an
// empty word and nothing else.
Message parse(const QByteArray &line);

} // namespace playerProtocol
