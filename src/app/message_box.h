#pragma once

#include <QString>

class QWidget;

// The program's two messages go through here, so tests can see and answer them.
class MessageBoxes
{
public:
    virtual ~MessageBoxes() = default;
    // Modal, one OK button, no icon; returns when the user has closed it.
    virtual void show(QWidget *parent, const QString &text, const QString &title) = 0;
};

class QtMessageBoxes final : public MessageBoxes
{
public:
    void show(QWidget *parent, const QString &text, const QString &title) override;
};
