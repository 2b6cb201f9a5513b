#include "sound/player_protocol.h"

#include <QList>

namespace playerProtocol {

namespace {

QByteArray encode(const QString &path)
{
    const QByteArray units(reinterpret_cast<const char *>(path.utf16()), path.size() * qsizetype(sizeof(char16_t)));
    // An empty path still takes its place among the arguments.
    return path.isEmpty() ? QByteArrayLiteral("-") : units.toBase64();
}

bool decode(const QByteArray &text, QString &path)
{
    if (text == "-") {
        path.clear();
        return true;
    }
    if (text.isEmpty())
        return false;
    const auto result = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!result || result.decoded.size() % qsizetype(sizeof(char16_t)) != 0)
        return false;
    path = QString(reinterpret_cast<const QChar *>(result.decoded.constData()),
                   result.decoded.size() / qsizetype(sizeof(char16_t)));
    return true;
}

} // namespace

QString toneOnly()
{
    return QStringLiteral("(no melody)");
}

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
    const QByteArray &word = parts.value(0);
    Message message;
    const auto number = [&](qsizetype at) {
        bool ok = false;
        message.number = parts[at].toLongLong(&ok);
        return ok;
    };
    const auto path = [&](qsizetype at) { return decode(parts[at], message.path); };
    const auto repeats = [&](qsizetype at) { return number(at) && (message.number == 0 || message.number == 1); };
    bool ok = false;
    if (word == "idle" || word == "stop" || word == "unprepare" || word == "nooutput") {
        ok = parts.size() == 1;
    } else if (word == "ready") {
        // A player from before versions were said speaks the first one.
        message.number = 1;
        ok = parts.size() == 1 || (parts.size() == 2 && number(1) && message.number > 0);
    } else if (word == "ping" || word == "pong") {
        ok = parts.size() == 2 && number(1);
    } else if (word == "repeat") {
        ok = parts.size() == 2 && repeats(1);
    } else if (word == "melody" || word == "fallback" || word == "prepare" || word == "prepared" || word == "heard") {
        ok = parts.size() == 2 && path(1);
    } else if (word == "play" || word == "tone") {
        ok = parts.size() == 3 && path(1) && repeats(2);
    }
    if (ok)
        message.word = word;
    else
        message = {};
    return message;
}

} // namespace playerProtocol
