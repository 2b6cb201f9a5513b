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
// only while it is open, so no hidden popup windows sit around.
class Toolbar final : public QWidget
{
    Q_OBJECT

public:
    explicit Toolbar(QWidget *parent);

    // A button to the right of the others; returns its index.
    int addButton(const QString &caption, const QString &key, QSize size);
    // An entry at the end of a button's menu. An entry without text is
    // drawn as an empty row and can be chosen like any other.
    QAction *addMenuEntry(int button, const QString &text, const QString &key);

    int buttonCount() const;
    QToolButton *button(int index) const;
    QString buttonKey(int index) const;
    // The entries of a button's menu, in order.
    QList<QAction *> menuEntries(int button) const;
    static ToolbarMenuEntry entryOf(const QAction *action);

signals:
    void ButtonMenuClick(const ToolbarMenuEntry &entry);

private:
    struct Button
    {
        QToolButton *button;
        QString key;
    };

    QList<Button> m_buttons;
    int m_nextLeft = 0;
};
