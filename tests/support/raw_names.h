#pragma once

#include <QByteArray>

// Files and folders made and removed by the bytes of their names, where Qt's
// own file functions would re-encode a name that is not UTF-8. Each fails
// the test if it cannot.
void makeRawFile(const QByteArray &path, const QByteArray &content = {});
void makeRawFolder(const QByteArray &path);
// Removes the folder's contents, whatever their names, leaving it empty.
void emptyRawFolder(const QByteArray &folder);
