#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QWidget>

class QAction;
class QToolButton;

// A menu entry as the toolbar hands it on when it is chosen.
struct ToolbarMenuEntry
{
    QString key;
    QString text;
};
Q_DECLARE_METATYPE(ToolbarMenuEntry)

// A row of text-only drop-down buttons, each with a menu; every button and
// every menu entry carries a key. Choosing an entry raises ButtonMenuClick
// with that entry; pressing a button only opens its menu. A menu exists
// only while it is open, so no hidden popup windows sit around. From the
// keyboard, as on a menu bar: F10 in its window opens the first menu, and
// Left and Right in an open menu go over to the next one.
class Toolbar final : public QWidget
{
    Q_OBJECT

public:
    explicit Toolbar(QWidget *parent);

    // A button to the right of the others; returns its index.
    int addButton(const QString &caption, const QString &key, QSize size);
    // An entry at the end of a button's menu. An entry without text is a
    // divider, which cannot be chosen.
    QAction *addMenuEntry(int button, const QString &text, const QString &key);

    int buttonCount() const;
    QToolButton *button(int index) const;
    QString buttonKey(int index) const;
    // The entries of a button's menu, in order.
    QList<QAction *> menuEntries(int button) const;
    static ToolbarMenuEntry entryOf(const QAction *action);

    // Opens a button's menu with its first entry selected, as the keyboard does.
    void openMenu(int button);

signals:
    void ButtonMenuClick(const ToolbarMenuEntry &entry);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int indexOf(const QObject *button) const;
    static void forgetAccessibleEntries(const QToolButton *button);

    struct Button
    {
        QToolButton *button;
        QString key;
    };

    QList<Button> m_buttons;
    int m_nextLeft = 0;
    bool m_selectFirst = false; // the menu opening now was opened by the keyboard
    int m_openNext = -1; // the menu to open once the one closing has gone
};
