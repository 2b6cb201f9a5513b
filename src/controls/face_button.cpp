/*
 * Paints a push button entirely by itself: the stretched picture, a tint while pressed, a border,
 * the caption and a focus frame, in that order, so that later layers stay visible.
 */
#include "controls/face_button.h"

#include "app/picture.h"

#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QStyleOptionFocusRect>

namespace {

QPixmap buttonFace()
{
    const QString name = QStringLiteral(":/assets/button-face.png");
    QPixmap face;
    // The cache may drop entries at any time, so a miss reloads the picture.
    if (!QPixmapCache::find(name, &face)) {
        face = loadPicture(name);
        QPixmapCache::insert(name, face);
    }
    return face;
}

} // namespace

FaceButton::FaceButton(const QString &caption, QWidget *parent) : QPushButton(caption, parent) {}

void FaceButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The picture is taller than most buttons: it is fitted to the button.
    painter.drawPixmap(rect(), buttonFace());
    if (isDown()) {
        painter.fillRect(rect(), QColor(0, 0, 64, 48));
    }
    painter.setPen(QPen(palette().color(QPalette::Dark)));
    // The one-pixel pen draws right and bottom edges one pixel outside the rectangle; shrinking it
    // keeps them visible.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    const QRect textRect = isDown() ? rect().translated(1, 1) : rect();
    painter.drawText(textRect, Qt::AlignCenter, text());
    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = rect().adjusted(2, 2, -2, -2);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}
