/*
 * Picks the soonest of the chime and the armed alarms and steers the player by how near it is.
 * next() folds the candidates through earliest(), and prepareAhead() acts on the one left. Nothing
 * is remembered here between calls.
 */
#include "supervisor/melody_forecast.h"

#include "supervisor/player_process.h"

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
    // A time already past today means tomorrow: at 23:59:55 an alarm for 00:00:05 is -86390000 ms
    // away, and a day more makes it 10000. An alarm due this very moment stays at 0.
    const qint64 ahead = now.msecsTo(*time);
    return melodyForecast::Due{ahead < 0 ? ahead + dayMs : ahead, melody};
}

std::optional<melodyForecast::Due> earliest(std::optional<melodyForecast::Due> a, std::optional<melodyForecast::Due> b)
{
    if (!a || !b)
        return a ? a : b;
    // A tie goes to b, where next() passes the alarm, so it wins over the chime.
    return b->ms <= a->ms ? b : a;
}

} // namespace

namespace melodyForecast {

std::optional<Due> next(const SetToRing &set)
{
    std::optional<Due> due;
    if (set.chime && set.chime->msToNext)
        due = Due{*set.chime->msToNext, set.chime->melody};
    for (const SetToRing::Alarm &alarm : set.alarms)
        due = earliest(due, alarmDue(set.now, alarm.on, alarm.melody, alarm.time));
    return due;
}

void prepareAhead(const SetToRing &set, PlayerProcess &player)
{
    constexpr qint64 leadMs = 10000;
    constexpr qint64 keepMs = 60000;
    const std::optional<Due> due = next(set);
    if (due && due->ms <= leadMs) {
        player.prepare(due->melody);
        return;
    }
    player.prepare({});
    // A melody 45 s away keeps a player that already runs, but starts none.
    if (due && due->ms <= keepMs && player.processId() != 0)
        player.keepRunning();
}

} // namespace melodyForecast
