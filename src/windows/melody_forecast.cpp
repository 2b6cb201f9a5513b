#include "windows/melody_forecast.h"

#include "app/clock.h"
#include "windows/alarms/form2.h"
#include "windows/alarms/melody_chooser.h"
#include "windows/main/form1.h"
#include "windows/periodic/form5.h"
#include "windows/player_process.h"
#include "windows/program.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QStringList>
#include <QTime>
#include <algorithm>

namespace {

constexpr qint64 dayMs = 24 * 60 * 60 * 1000;

// The alarm time text as the watch compares it: "hh:mm:ss" as typed.
std::optional<QTime> alarmTime(const QString &text)
{
    const QTime time = QTime::fromString(text, QStringLiteral("hh:mm:ss"));
    if (!time.isValid())
        return std::nullopt;
    return time;
}

std::optional<qint64> msToAlarm(const QTime &now, bool on, const QString &melody, const QString &text)
{
    const std::optional<QTime> time = alarmTime(text);
    if (!on || melody.isEmpty() || !time)
        return std::nullopt;
    const qint64 ahead = now.msecsTo(*time);
    return ahead < 0 ? ahead + dayMs : ahead;
}

std::optional<qint64> earliest(std::optional<qint64> a, std::optional<qint64> b)
{
    if (!a || !b)
        return a ? a : b;
    return std::min(*a, *b);
}

} // namespace

namespace melodyForecast {

std::optional<qint64> msToNext(Program &program)
{
    std::optional<qint64> next;
    if (Form5 *form5 = program.madeForm5())
        next = form5->msToNextChime();
    // The alarm watch makes these three windows at its first tick; before
    // it nothing can be armed.
    if (!program.form2().exists())
        return next;
    Form2 &form2 = program.form2();
    Form1 &form1 = program.form1();
    const QTime now = program.clock().now();
    if (program.form3().exists())
        next = earliest(next, msToAlarm(now, form2.Check1->isChecked(), program.form3().Text1->text(), form1.Text1->text()));
    if (program.form7().exists())
        next = earliest(next, msToAlarm(now, form2.Check2->isChecked(), program.form7().Text1->text(), form1.Text2->text()));
    return next;
}

void prepareAhead(Program &program, PlayerProcess &player)
{
    constexpr qint64 leadMs = 10000;
    constexpr qint64 keepMs = 60000;
    const std::optional<qint64> next = msToNext(program);
    if (next && (*next <= leadMs || (*next <= keepMs && player.processId() != 0)))
        player.prepare();
}

} // namespace melodyForecast
