#include "controls/picture_box.h"

#include "app/twips.h"

#include <QMouseEvent>
#include <QPainter>

namespace {

int buttonOf(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton: return PictureBox::leftButton;
    case Qt::RightButton: return PictureBox::rightButton;
    case Qt::MiddleButton: return PictureBox::middleButton;
    default: return 0;
    }
}

int shiftOf(Qt::KeyboardModifiers modifiers)
{
    return (modifiers & Qt::ShiftModifier ? 1 : 0) | (modifiers & Qt::ControlModifier ? 2 : 0)
           | (modifiers & Qt::AltModifier ? 4 : 0);
}

} // namespace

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
    emit MouseDown(buttonOf(event->button()), shiftOf(event->modifiers()), twips::fromPx(at.x()),
                   twips::fromPx(at.y()));
}

void PictureBox::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    emit MouseUp(buttonOf(event->button()), shiftOf(event->modifiers()), twips::fromPx(at.x()),
                 twips::fromPx(at.y()));
}
