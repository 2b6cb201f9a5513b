#include "app/message_box.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>

void QtMessageBoxes::show(QWidget *parent, const QString &text, const QString &title)
{
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent);
    // A screen reader meets Qt's parts of the box too: the empty place of
    // the icon and the row of buttons have no names of their own.
    for (QLabel *label : box.findChildren<QLabel *>())
        if (label->text().isEmpty() && label->accessibleName().isEmpty())
            label->setAccessibleName(QStringLiteral("Без значка"));
    for (QDialogButtonBox *buttons : box.findChildren<QDialogButtonBox *>())
        buttons->setAccessibleName(QStringLiteral("Кнопки"));
    box.exec();
}
