/*
 * Stores each message before running whileShown, so the callback already finds it.
 */
#include "support/recording_messages.h"

void RecordingMessages::show(QWidget *, const QString &text, const QString &title)
{
    shown.append({text, title});
    if (whileShown)
        whileShown();
}
