#pragma once

#include <QString>
#include <QStringList>

class DirList;
class DriveList;
class FileList;

// The melody chooser's lists read and used as a user would.

// The names the file list shows, in order.
QStringList filesOf(const FileList *list);
// The captions the drive list offers, in order.
QStringList drivesOf(const DriveList *list);

// Selects the file shown with this name with a click.
void clickFile(FileList *list, const QString &shown);
// Selects it with a click, then double-clicks it.
void doubleClickFile(FileList *list, const QString &shown);
// Opens a folder of the folder list by double-clicking its row.
void openFolder(DirList *list, const QString &path);
// Picks a drive in the drop-down as the user does: the selection changes.
void pickDrive(DriveList *list, const QString &root);
