#pragma once

#include <QByteArray>
#include <QString>

// File names are bytes on Linux, and a name from an old disk or archive is
// often not UTF-8 (CP1251, CP866). These two functions carry such a name
// through a QString unchanged: each byte that is not part of valid UTF-8
// becomes a lone surrogate U+DC80..U+DCFF, and turns back into the same
// byte on the way out. They are the only place where a file name changes
// between bytes and text; use toBytes wherever a path meets the file
// system or GStreamer.
namespace fileNames {

QString fromBytes(const QByteArray &bytes);
QByteArray toBytes(const QString &name);

// How a name from fromBytes is shown: the bytes that are not UTF-8 decoded
// from the Cyrillic code page they most likely come from (CP1251, or CP866
// when that gives more letters), so that a CP1251 "Мелодия.wav" reads as
// such. For the eye only; never turn it back into a path.
QString readable(const QString &name);

// A path in double quotes for a one-line diagnostic: quotes and
// backslashes escaped, control characters as \xNN.
QString quoted(const QString &path);

} // namespace fileNames
