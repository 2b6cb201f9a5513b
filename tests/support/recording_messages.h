#pragma once

#include "app/message_box.h"

#include <QList>
#include <functional>

// Records each message instead of showing it; a test may act while the
// "modal" message is up, through whileShown.
class RecordingMessages final : public MessageBoxes
{
public:
    struct Shown
    {
        QString text;
        QString title;
    };

    void show(QWidget *parent, const QString &text, const QString &title) override;

    QList<Shown> shown;
    std::function<void()> whileShown;
};
