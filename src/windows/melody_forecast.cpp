/*
 * Gathers up to three candidates, the periodic chime and the two alarms, and folds them pairwise
 * into the one due soonest. An alarm counts only when its switch is on and it has both a melody
 * and a valid time. prepareAhead turns the resulting wait into calls on the player. No state is
 * kept here, so each call judges afresh from the windows' current contents.
 */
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

std::optional<melodyForecast::Due> alarmDue(const QTime &now, bool on, const QString &melody, const QString &text)
{
    const std::optional<QTime> time = alarmTime(text);
    if (!on || melody.isEmpty() || !time)
        return std::nullopt;
    // msecsTo is negative once the time has passed today, so a day is added: at 23:59:55 an alarm
    // for 00:00:03 gives -86392000 + 86400000 = 8000 ms.
    const qint64 ahead = now.msecsTo(*time);
    return melodyForecast::Due{ahead < 0 ? ahead + dayMs : ahead, melody};
}

std::optional<melodyForecast::Due> earliest(std::optional<melodyForecast::Due> a, std::optional<melodyForecast::Due> b)
{
    if (!a || !b)
        return a ? a : b;
    // On a tie the later argument wins, so the second alarm beats the first, just as its hand-over
    // replaces the first's in the player.
    return b->ms <= a->ms ? b : a;
}

} // namespace

namespace melodyForecast {

std::optional<Due> next(Program &program)
{
    std::optional<Due> due;
    if (Form5 *form5 = program.madeForm5()) {
        if (const std::optional<qint64> ms = form5->msToNextChime())
            due = Due{*ms, program.form6().exists() ? program.form6().Text1->text() : QString()};
    }
    // The alarm watch makes these three windows at its first tick; before
    // it nothing can be armed.
    if (!program.form2().exists())
        return due;
    Form2 &form2 = program.form2();
    Form1 &form1 = program.form1();
    const QTime now = program.clock().now();
    if (program.form3().exists())
        due = earliest(due, alarmDue(now, form2.Check1->isChecked(), program.form3().Text1->text(), form1.Text1->text()));
    if (program.form7().exists())
        due = earliest(due, alarmDue(now, form2.Check2->isChecked(), program.form7().Text1->text(), form1.Text2->text()));
    return due;
}

void prepareAhead(Program &program, PlayerProcess &player)
{
    constexpr qint64 leadMs = 10000;
    constexpr qint64 keepMs = 60000;
    const std::optional<Due> due = next(program);
    if (due && due->ms <= leadMs) {
        player.prepare(due->melody);
        return;
    }
    player.prepare({});
    // keepRunning would start a player if there were none, so the process id is checked first; the
    // call only restarts the linger wait of one already running.
    if (due && due->ms <= keepMs && player.processId() != 0)
        player.keepRunning();
}

} // namespace melodyForecast
