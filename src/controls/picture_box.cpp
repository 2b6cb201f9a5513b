#include "controls/picture_box.h"

#include "app/event_codes.h"
#include "app/twips.h"

#include <QMouseEvent>
#include <QPainter>

PictureBox::PictureBox(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

QPixmap PictureBox::picture() const
{
    return m_picture;
}

void PictureBox::setPicture(const QPixmap &picture)
{
    m_picture = picture;
    update();
}

void PictureBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_picture);
}

void PictureBox::mousePressEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    emit MouseDown(eventCodes::mouseButton(event->button()), eventCodes::shift(event->modifiers()), twips::fromPx(at.x()),
                   twips::fromPx(at.y()));
}

void PictureBox::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    emit MouseUp(eventCodes::mouseButton(event->button()), eventCodes::shift(event->modifiers()), twips::fromPx(at.x()),
                 twips::fromPx(at.y()));
}
