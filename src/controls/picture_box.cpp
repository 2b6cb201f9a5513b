#include "controls/picture_box.h"

#include "app/event_codes.h"
#include "app/twips.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {

// A picture box reads as a button to a screen reader, with a press action.
class AccessiblePictureBox final : public QAccessibleWidget
{
public:
    explicit AccessiblePictureBox(PictureBox *box) : QAccessibleWidget(box, QAccessible::Button) {}

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        if (pressable())
            names.prepend(pressAction());
        return names;
    }

    void doAction(const QString &actionName) override
    {
        if (actionName == pressAction() && pressable())
            static_cast<PictureBox *>(widget())->pressAndRelease(0);
        else
            QAccessibleWidget::doAction(actionName);
    }

private:
    // A box that only holds a picture for others is hidden and cannot be pressed.
    bool pressable() const { return widget()->isEnabled() && !widget()->isHidden(); }
};

QAccessibleInterface *accessiblePictureBox(const QString &className, QObject *object)
{
    if (className == QLatin1String("PictureBox") && object->isWidgetType())
        return new AccessiblePictureBox(static_cast<PictureBox *>(object));
    return nullptr;
}

} // namespace

PictureBox::PictureBox(QWidget *parent) : QWidget(parent)
{
    // Qt keeps the factories; adding this one once is enough.
    [[maybe_unused]] static const bool accessible = (QAccessible::installFactory(accessiblePictureBox), true);
    setFocusPolicy(Qt::StrongFocus);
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

void PictureBox::pressAndRelease(int shift)
{
    emit MouseDown(eventCodes::leftButton, shift, 0, 0);
    emit MouseUp(eventCodes::leftButton, shift, 0, 0);
}

void PictureBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_picture);
    // The style's focus frame is blue and vanishes on the blue pictures: a
    // dotted line in the text colour, inside the picture's own border.
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::ButtonText), 1, Qt::DotLine));
        painter.drawRect(rect().adjusted(3, 3, -4, -4));
    }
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

void PictureBox::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The press and the release come together, so the pressed look can
        // never stay behind when the focus moves while the key is held.
        if (!event->isAutoRepeat())
            pressAndRelease(eventCodes::shift(event->modifiers()));
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}
