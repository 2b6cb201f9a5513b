/*
 * Decodes files strictly as PNG; one that cannot be read gives a null picture.
 */
#include "app/picture.h"

#include <QImageReader>

QImage readPicture(const QString &path)
{
    QImageReader reader(path, QByteArrayLiteral("png"));
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

QPixmap loadPicture(const QString &path)
{
    return QPixmap::fromImage(readPicture(path));
}
