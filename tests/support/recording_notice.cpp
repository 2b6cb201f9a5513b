/*
 * Appends each call to one list as text, so tests can compare order and arguments together;
 * pressStop() adds no entry.
 */
#include "support/recording_notice.h"

void RecordingNotice::Show(const QString &alarmTime)
{
    calls << QStringLiteral("Show(%1)").arg(alarmTime);
}

void RecordingNotice::Withdraw()
{
    calls << QStringLiteral("Withdraw()");
}

void RecordingNotice::ShowFault(const QString &title, const QString &body)
{
    calls << QStringLiteral("ShowFault(%1|%2)").arg(title, body);
}

void RecordingNotice::pressStop() const
{
    stopRequested();
}
