/*
 * Turns messages into text lines and back. The line() overloads join a word and its arguments with
 * single spaces, and parse() splits at those spaces and checks the count of arguments by the word.
 * Paths pass through encode() and decode(), whose text holds neither spaces nor newlines.
 */
#include "sound/player_protocol.h"

#include <QList>

namespace playerProtocol {

namespace {

QByteArray encode(const QString &path)
{
    // The units keep the machine's byte order, so both ends must share it: "A" becomes "QQA=" on a
    // little-endian machine.
    const QByteArray units(reinterpret_cast<const char *>(path.utf16()), path.size() * qsizetype(sizeof(char16_t)));
    // An empty path still takes its place among the arguments.
    return path.isEmpty() ? QByteArrayLiteral("-") : units.toBase64();
}

bool decode(const QByteArray &text, QString &path)
{
    // Standard base64 has no "-", so the mark cannot be mistaken for an encoded path.
    if (text == "-") {
        path.clear();
        return true;
    }
    const auto result = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    // An odd count of bytes would cut a UTF-16 unit in half: "QQ==" holds one byte and is refused.
    if (!result || result.decoded.size() % qsizetype(sizeof(char16_t)) != 0)
        return false;
    path = QString(reinterpret_cast<const QChar *>(result.decoded.constData()),
                   result.decoded.size() / qsizetype(sizeof(char16_t)));
    return true;
}

} // namespace

QByteArray line(const char *word)
{
    return QByteArray(word) + '\n';
}

QByteArray line(const char *word, qint64 number)
{
    return QByteArray(word) + ' ' + QByteArray::number(number) + '\n';
}

QByteArray line(const char *word, const QString &path, qint64 number)
{
    QByteArray text = QByteArray(word) + ' ' + encode(path);
    if (number >= 0)
        text += ' ' + QByteArray::number(number);
    return text + '\n';
}

Message parse(const QByteArray &line)
{
    const QList<QByteArray> parts = line.trimmed().split(' ');
    Message message;
    const QByteArray &word = parts.value(0);
    bool ok = true;
    if (word == "ready" || word == "idle" || word == "stop" || word == "unprepare") {
        ok = parts.size() == 1;
    } else if (word == "ping" || word == "pong" || word == "repeat") {
        // value() gives an empty array for a missing argument, which fails as a number.
        message.number = parts.value(1).toLongLong(&ok);
        ok = ok && parts.size() == 2;
    } else if (word == "melody" || word == "fallback" || word == "prepare" || word == "prepared") {
        ok = parts.size() == 2 && decode(parts[1], message.path);
    } else if (word == "play" || word == "tone") {
        ok = parts.size() == 3 && decode(parts[1], message.path);
        message.number = parts.value(2).toLongLong(&ok);
    } else {
        ok = false;
    }
    // After a refusal, number or path may already be filled in, so word has to be checked first.
    if (ok)
        message.word = word;
    return message;
}

} // namespace playerProtocol
