#pragma once

#include <QImage>
#include <QPixmap>
#include <QString>

// The program's own pictures, all PNG. Read by name alone, a picture makes
// Qt load every image format plugin first and ask each whether it reads the
// file: milliseconds of the start-up and memory for nothing.
QImage readPicture(const QString &path); // on any thread
QPixmap loadPicture(const QString &path);
