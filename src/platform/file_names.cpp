#include "platform/file_names.h"

#include <QStringDecoder>

#include <algorithm>

namespace fileNames {

namespace {

constexpr char16_t escapeBase = 0xDC00;

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The length of the valid UTF-8 sequence at text[i], and its code point; 0 if there is none.
int validSequence(const QByteArray &text, qsizetype i, char32_t &codePoint)
{
    const auto at = [&](qsizetype k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = at(i);
    int length;
    char32_t minimum;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, minimum = 0x80, codePoint = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, minimum = 0x800, codePoint = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, minimum = 0x10000, codePoint = lead & 0x07;
    } else {
        return 0;
    }
    if (i + length > text.size())
        return 0;
    for (int k = 1; k < length; ++k) {
        if (!isContinuation(at(i + k)))
            return 0;
        codePoint = (codePoint << 6) | (at(i + k) & 0x3F);
    }
    // Overlong forms, UTF-16 surrogates and values past Unicode are not valid UTF-8.
    if (codePoint < minimum || (codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF)
        return 0;
    return length;
}

bool isEscape(QChar c)
{
    return c.unicode() >= escapeBase + 0x80 && c.unicode() <= escapeBase + 0xFF;
}

qsizetype lettersIn(const QString &text)
{
    return std::count_if(text.cbegin(), text.cend(), [](QChar c) { return c.isLetter(); });
}

} // namespace

QString fromBytes(const QByteArray &bytes)
{
    QString name;
    name.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size();) {
        char32_t codePoint = 0;
        if (const int length = validSequence(bytes, i, codePoint)) {
            name += QString::fromUcs4(&codePoint, 1);
            i += length;
        } else {
            name += QChar(char16_t(escapeBase + static_cast<unsigned char>(bytes[i])));
            ++i;
        }
    }
    return name;
}

QByteArray toBytes(const QString &name)
{
    QByteArray bytes;
    bytes.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        if (c.isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
            bytes += name.mid(i, 2).toUtf8();
            ++i;
        } else if (isEscape(c)) {
            bytes += char(c.unicode() - escapeBase);
        } else {
            // A lone surrogate that no byte gave (fromBytes never makes one) has no bytes of its own.
            bytes += QString(c).toUtf8();
        }
    }
    return bytes;
}

QString readable(const QString &name)
{
    if (std::none_of(name.cbegin(), name.cend(), isEscape))
        return name;
    QByteArray escaped;
    for (QChar c : name)
        if (isEscape(c))
            escaped += char(c.unicode() - escapeBase);
    // Names are short and both code pages are single-byte: decode the bytes
    // both ways and keep the reading with more letters.
    QStringDecoder cp1251("windows-1251");
    QStringDecoder cp866("IBM866");
    const QString as1251 = cp1251.isValid() ? QString(cp1251.decode(escaped)) : QString();
    const QString as866 = cp866.isValid() ? QString(cp866.decode(escaped)) : QString();
    const QString &decoded = lettersIn(as866) > lettersIn(as1251) ? as866 : as1251;
    // Without either code page (a Qt without ICU) the marks at least show where bytes are.
    const bool known = decoded.size() == escaped.size();

    QString shown;
    shown.reserve(name.size());
    qsizetype next = 0;
    for (QChar c : name)
        shown += !isEscape(c) ? c : known ? decoded.at(next++) : QChar(QChar::ReplacementCharacter);
    return shown;
}

QString quoted(const QString &path)
{
    QString result = QStringLiteral("\"");
    for (const QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            result += QLatin1Char('\\') + c;
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            result += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            result += c;
    }
    return result + QLatin1Char('"');
}

} // namespace fileNames
