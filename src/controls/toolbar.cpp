#include "controls/toolbar.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QChildEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>

#include <utility>

namespace {

// Space above the buttons, as in a toolbar strip that is taller than its buttons.
constexpr int buttonTop = 2;

QAccessibleInterface *accessibleToolbar(const QString &className, QObject *object)
{
    if (className == QLatin1String("Toolbar") && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::ToolBar);
    return nullptr;
}

} // namespace

Toolbar::Toolbar(QWidget *parent) : QWidget(parent)
{
    // Qt keeps the factories; adding this one once is enough.
    [[maybe_unused]] static const bool accessible = (QAccessible::installFactory(accessibleToolbar), true);
    auto *f10 = new QShortcut(QKeySequence(Qt::Key_F10), this);
    f10->setContext(Qt::WindowShortcut);
    connect(f10, &QShortcut::activated, this, [this] {
        if (!m_buttons.isEmpty())
            openMenu(0);
    });
}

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
    // ...as a child of the button, which is where the keys of the menu are watched.
    button->installEventFilter(this);

    m_buttons.append({button, key});
    return int(m_buttons.size()) - 1;
}

QAction *Toolbar::addMenuEntry(int button, const QString &text, const QString &key)
{
    QToolButton *owner = m_buttons.at(button).button;
    auto *action = new QAction(text, owner);
    action->setData(key);
    // A screen reader and the arrow keys pass a divider by; a nameless row would be a stop.
    action->setSeparator(text.isEmpty());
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

void Toolbar::openMenu(int button)
{
    m_selectFirst = true;
    m_buttons.at(button).button->showMenu();
}

// Qt keeps what a screen reader is told of an entry with the entry, tied to
// the menu it was first shown in; each opening is a menu of its own, so the
// next one would announce nothing.
void Toolbar::forgetAccessibleEntries(const QToolButton *button)
{
    for (QAction *action : button->actions())
        if (QAccessibleInterface *entry = QAccessible::queryAccessibleInterface(action))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(entry));
}

int Toolbar::indexOf(const QObject *button) const
{
    for (qsizetype i = 0; i < m_buttons.size(); ++i)
        if (m_buttons.at(i).button == button)
            return int(i);
    return -1;
}

bool Toolbar::eventFilter(QObject *watched, QEvent *event)
{
    // Polished once, before it first shows; when added it is not yet a QMenu.
    if (event->type() == QEvent::ChildPolished) {
        if (auto *menu = qobject_cast<QMenu *>(static_cast<QChildEvent *>(event)->child())) {
            menu->installEventFilter(this);
            // The next menu opens only once this one's button is done with
            // it, so that no two buttons are down at once.
            auto *button = static_cast<QToolButton *>(watched);
            connect(menu, &QObject::destroyed, this, [this, button] {
                forgetAccessibleEntries(button);
                if (const int next = std::exchange(m_openNext, -1); next >= 0)
                    QTimer::singleShot(0, this, [this, next] { openMenu(next); });
            });
        }
        return false;
    }
    auto *menu = qobject_cast<QMenu *>(watched);
    if (!menu)
        return false;
    if (event->type() == QEvent::Show && std::exchange(m_selectFirst, false)) {
        // Selected once the menu is up, so that it is announced as the focus.
        QTimer::singleShot(0, menu, [menu] {
            if (!menu->actions().isEmpty())
                menu->setActiveAction(menu->actions().constFirst());
        });
        return false;
    }
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        const int from = indexOf(menu->parent());
        if ((key == Qt::Key_Left || key == Qt::Key_Right) && from >= 0 && m_buttons.size() > 1) {
            const int step = key == Qt::Key_Right ? 1 : int(m_buttons.size()) - 1;
            m_openNext = (from + step) % int(m_buttons.size());
            menu->close();
            return true;
        }
    }
    return false;
}
