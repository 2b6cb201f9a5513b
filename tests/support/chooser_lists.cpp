/*
 * Reads the chooser's lists and drives them, mostly with simulated mouse events on their
 * viewports. The clicking helpers find a row, scroll to it and aim at its centre. A failed check
 * returns from the helper, not from the test that called it.
 */
#include "support/chooser_lists.h"

#include "controls/dir_list.h"
#include "controls/drive_list.h"
#include "controls/file_list.h"

#include <QTest>

namespace {

// Null when no row has exactly this text, which callers must check; the first row if several do.
QListWidgetItem *fileItem(FileList *list, const QString &shown)
{
    const QList<QListWidgetItem *> found = list->findItems(shown, Qt::MatchExactly);
    return found.isEmpty() ? nullptr : found.first();
}

} // namespace

QStringList filesOf(const FileList *list)
{
    QStringList names;
    for (int i = 0; i < list->count(); ++i)
        names << list->item(i)->text();
    return names;
}

QStringList drivesOf(const DriveList *list)
{
    QStringList roots;
    for (int i = 0; i < list->count(); ++i)
        roots << list->itemText(i);
    return roots;
}

void clickFile(FileList *list, const QString &shown)
{
    QListWidgetItem *item = fileItem(list, shown);
    QVERIFY2(item, qPrintable(shown));
    // The rectangle below is in viewport coordinates, so a row scrolled out of view has to be
    // brought in before it can be clicked.
    list->scrollToItem(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
}

void doubleClickFile(FileList *list, const QString &shown)
{
    QListWidgetItem *item = fileItem(list, shown);
    QVERIFY2(item, qPrintable(shown));
    list->scrollToItem(item);
    const QPoint at = list->visualItemRect(item).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
}

void openFolder(DirList *list, const QString &path)
{
    // The wildcard matches every caption at every depth; the row is then chosen by its folder
    // path, since folders in different places can share a name.
    const QList<QTreeWidgetItem *> items = list->findItems(QStringLiteral("*"), Qt::MatchWildcard | Qt::MatchRecursive);
    for (QTreeWidgetItem *item : items)
        if (list->folderOf(item) == path) {
            list->scrollToItem(item);
            const QPoint at = list->visualItemRect(item).center();
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
            // Leaves at the first match, because running past the loop means failure.
            return;
        }
    QFAIL(qPrintable(QStringLiteral("no row for ") + path));
}

void pickDrive(DriveList *list, const QString &root)
{
    const int index = list->findText(root);
    QVERIFY2(index >= 0, qPrintable(root));
    // Picking the drive that is already current changes no index, so the combo box signals no
    // change.
    list->setCurrentIndex(index);
}
