#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

// The interval text as a 16-bit whole number: an optional "+" or "-" and
// ASCII digits, with spaces around allowed. Anything else (empty text, a
// lone sign, letters, other digits, a value outside the 16-bit range) is
// no number.
std::optional<qint16> wholeNumber(const QString &text);
