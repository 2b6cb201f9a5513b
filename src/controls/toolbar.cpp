#include "controls/toolbar.h"

#include <QAction>
#include <QMenu>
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
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setAutoRaise(true);
    // Pressing the face opens the menu as well as the arrow does.
    button->setPopupMode(QToolButton::InstantPopup);
    button->setGeometry(QRect(QPoint(m_nextLeft, buttonTop), size));
    m_nextLeft += size.width();

    auto *menu = new QMenu(button);
    button->setMenu(menu);
    connect(menu, &QMenu::triggered, this, [this](QAction *action) { emit ButtonMenuClick(entryOf(action)); });

    m_buttons.append({button, menu, key});
    return int(m_buttons.size()) - 1;
}

QAction *Toolbar::addMenuEntry(int button, const QString &text, const QString &key)
{
    QAction *action = m_buttons.at(button).menu->addAction(text);
    action->setData(key);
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

QMenu *Toolbar::menu(int index) const
{
    return m_buttons.at(index).menu;
}

ToolbarMenuEntry Toolbar::entryOf(const QAction *action)
{
    return {action->data().toString(), action->text()};
}
