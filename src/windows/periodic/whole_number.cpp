/*
 * Checks the characters before converting, so that toLongLong() sees only an optional sign and
 * ASCII digits.
 */
#include "windows/periodic/whole_number.h"

#include <limits>

std::optional<qint16> wholeNumber(const QString &text)
{
    const QString trimmed = text.trimmed();
    qsizetype digitsFrom = 0;
    if (trimmed.startsWith(u'+') || trimmed.startsWith(u'-'))
        digitsFrom = 1;
    // Catches empty text (0 == 0) and a lone sign (1 == 1).
    if (digitsFrom == trimmed.size())
        return std::nullopt;
    // Only ASCII digits: QChar::isDigit() would also take full-width and other scripts' digits.
    for (qsizetype i = digitsFrom; i < trimmed.size(); ++i) {
        const char16_t c = trimmed.at(i).unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const qlonglong value = trimmed.toLongLong(&ok);
    // ok turns false beyond 64 bits; 40000 converts but is over 32767.
    if (!ok || value < std::numeric_limits<qint16>::min() || value > std::numeric_limits<qint16>::max())
        return std::nullopt;
    return static_cast<qint16>(value);
}
