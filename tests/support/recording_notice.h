#pragma once

#include "platform/alarm_notice.h"

#include <QStringList>

// Writes down every call, in order, as "Show(07:30:00)", "Withdraw()" and
// "ShowFault(title|body)";
// pressStop() is the user choosing "Стоп музыка" on the notice.
class RecordingNotice final : public AlarmNotice
{
public:
    void Show(const QString &alarmTime) override;
    void Withdraw() override;
    void ShowFault(const QString &title, const QString &body) override;
    void pressStop() const;

    QStringList calls;
};
