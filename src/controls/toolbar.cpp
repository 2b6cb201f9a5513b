#include "controls/toolbar.h"

#include <QAction>
#include <QToolButton>

namespace {

// Space above the buttons, as in a toolbar strip that is taller than its buttons.
constexpr int buttonTop = 2;

} // namespace

Toolbar::Toolbar(QWidget *parent) : QWidget(parent) {}

int Toolbar::addButton(const QString &caption, const QString &key, QSize size)
{
    auto *button = new QToolButton(this);
    button->setText(caption);
    // The captions are padded with spaces to size the buttons; a screen reader says the word alone.
    button->setAccessibleName(caption.trimmed());
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setAutoRaise(true);
    // Pressing the face opens the menu as well as the arrow does.
    button->setPopupMode(QToolButton::InstantPopup);
    button->setGeometry(QRect(QPoint(m_nextLeft, buttonTop), size));
    m_nextLeft += size.width();

    // The button's own actions make its menu when it opens.
    connect(button, &QToolButton::triggered, this, [this](QAction *action) { emit ButtonMenuClick(entryOf(action)); });

    m_buttons.append({button, key});
    return int(m_buttons.size()) - 1;
}

QAction *Toolbar::addMenuEntry(int button, const QString &text, const QString &key)
{
    QToolButton *owner = m_buttons.at(button).button;
    auto *action = new QAction(text, owner);
    action->setData(key);
    owner->addAction(action);
    return action;
}

int Toolbar::buttonCount() const
{
    return int(m_buttons.size());
}

QToolButton *Toolbar::button(int index) const
{
    return m_buttons.at(index).button;
}

QString Toolbar::buttonKey(int index) const
{
    return m_buttons.at(index).key;
}

QList<QAction *> Toolbar::menuEntries(int button) const
{
    return m_buttons.at(button).button->actions();
}

ToolbarMenuEntry Toolbar::entryOf(const QAction *action)
{
    return {action->data().toString(), action->text()};
}
