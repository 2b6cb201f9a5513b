/*
 * Builds the lines the two processes exchange and reads them back. The line() overloads join their
 * fields with single spaces and end with a newline, and parse() splits at those same spaces, so no
 * field may be empty or hold a space; encode() sees to that for paths. The word tables serve both
 * directions, indexed by enumerator when writing and searched when reading. A line is taken whole
 * or not at all: one bad field makes parse() return an empty Message.
 */
#include "sound/player_protocol.h"

#include <QList>

#include <array>
#include <optional>

namespace playerProtocol {

namespace {

QByteArray encode(const QString &path)
{
    // The size is counted in bytes, two per UTF-16 unit, in the machine's own byte order, so both
    // ends must share it. On a little-endian machine "ab" is the four bytes 61 00 62 00 and
    // travels as "YQBiAA==".
    const QByteArray units(reinterpret_cast<const char *>(path.utf16()), path.size() * qsizetype(sizeof(char16_t)));
    // An empty path still takes its place among the arguments.
    return path.isEmpty() ? QByteArrayLiteral("-") : units.toBase64();
}

bool decode(const QByteArray &text, QString &path)
{
    // The base64 alphabet used here has no "-", so this mark cannot be mistaken for an encoded
    // path.
    if (text == "-") {
        path.clear();
        return true;
    }
    if (text.isEmpty())
        return false;
    const auto result = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    // An odd count, such as three bytes, cannot be whole UTF-16 units. Text that decodes to
    // nothing is refused too, since "-" is the one form of an empty path.
    if (!result || result.decoded.isEmpty() || result.decoded.size() % qsizetype(sizeof(char16_t)) != 0)
        return false;
    path = QString(reinterpret_cast<const QChar *>(result.decoded.constData()),
                   result.decoded.size() / qsizetype(sizeof(char16_t)));
    return true;
}

bool number(const QByteArray &text, qint64 &value)
{
    // Digits only: no sign, no spaces, nothing after them.
    if (text.isEmpty() || text.size() > 18)
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    // Eighteen digits at most stay below the limit of qint64, about 9.2e18, so this cannot
    // overflow.
    value = text.toLongLong();
    return true;
}

// The words of an enumeration, in its order.
template <class Enum, std::size_t N>
std::optional<Enum> wordOf(const QByteArray &text, const std::array<const char *, N> &words)
{
    for (std::size_t i = 0; i < N; ++i)
        if (text == words[i])
            return Enum(i);
    return std::nullopt;
}

// Each table must keep the order of its enumeration: the position is the value. "none" is thus
// Sound::None at 0 here, but Heard::NoOutput at 2 in heardWords.
constexpr std::array<const char *, 3> wantSounds{"none", "melody", "tone"};
constexpr std::array<const char *, 3> actualSounds{"idle", "melody", "fallback"};
constexpr std::array<const char *, 3> heardWords{"no", "yes", "none"};

} // namespace

QString toneOnly()
{
    return QStringLiteral("(no melody)");
}

bool Want::sameAs(const Want &other) const
{
    return sound == other.sound && path == other.path && repeats == other.repeats && ready == other.ready;
}

QByteArray line(const char *word, qint64 number)
{
    return QByteArray(word) + ' ' + QByteArray::number(number) + '\n';
}

QByteArray line(const Want &want)
{
    // With generation 7 and nothing wanted this gives "want 7 none - 0 -", the six parts that
    // parse() counts.
    return "want " + QByteArray::number(want.generation) + ' ' + wantSounds[std::size_t(want.sound)] + ' '
           + encode(want.path) + ' ' + (want.repeats ? '1' : '0') + ' ' + encode(want.ready) + '\n';
}

QByteArray line(const Actual &actual)
{
    return "is " + QByteArray::number(actual.generation) + ' ' + actualSounds[std::size_t(actual.sound)] + ' '
           + encode(actual.path) + ' ' + heardWords[std::size_t(actual.heard)] + ' ' + encode(actual.ready) + '\n';
}

Message parse(const QByteArray &text)
{
    const QByteArray whole = text.endsWith('\n') ? text.chopped(1) : text;
    // Empty parts are kept, so a doubled space raises the count and the line is refused.
    const QList<QByteArray> parts = whole.split(' ');
    const QByteArray &word = parts.value(0);
    Message message;
    bool ok = false;
    if (word == "ready") {
        // A player from before versions were said speaks the first one.
        message.number = 1;
        ok = parts.size() == 1 || (parts.size() == 2 && number(parts[1], message.number) && message.number > 0);
    } else if (word == "ping" || word == "pong") {
        ok = parts.size() == 2 && number(parts[1], message.number);
    } else if (word == "want" && parts.size() == 6) {
        Want &want = message.want;
        const auto sound = wordOf<Want::Sound>(parts[2], wantSounds);
        // Fields are written as they are checked, so a failure can leave some filled in; the
        // return of an empty Message below discards them.
        ok = number(parts[1], want.generation) && sound && decode(parts[3], want.path)
             && (parts[4] == "0" || parts[4] == "1") && decode(parts[5], want.ready);
        if (ok) {
            want.sound = *sound;
            want.repeats = parts[4] == "1";
            // Something to sound has a path; nothing has none.
            ok = (want.sound == Want::Sound::None) == want.path.isEmpty() && (want.repeats ? want.sound != Want::Sound::None : true);
        }
    } else if (word == "is" && parts.size() == 6) {
        Actual &actual = message.actual;
        const auto sound = wordOf<Actual::Sound>(parts[2], actualSounds);
        const auto heard = wordOf<Actual::Heard>(parts[4], heardWords);
        ok = number(parts[1], actual.generation) && sound && decode(parts[3], actual.path) && heard
             && decode(parts[5], actual.ready);
        if (ok) {
            actual.sound = *sound;
            actual.heard = *heard;
            // Idle must come with no path, and a sound with one: "is 4 melody - no -" is refused.
            ok = (actual.sound == Actual::Sound::Idle) == actual.path.isEmpty();
        }
    }
    if (!ok)
        return {};
    message.word = word;
    return message;
}

} // namespace playerProtocol
