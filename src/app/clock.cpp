/*
 * Turns readings of the local clock into a time, a text or a number.
 */
#include "app/clock.h"

QTime Clock::now() const
{
    return currentDateTime().time();
}

QDateTime SystemClock::currentDateTime() const
{
    return QDateTime::currentDateTime();
}

QString clockText(const QTime &time)
{
    return time.toString(QStringLiteral("hh:mm:ss"));
}

qint64 wallClockMs(const QDateTime &local)
{
    constexpr qint64 msPerDay = 24 * 60 * 60 * 1000;
    // From 23:59:59 to the next midnight this grows by 1000.
    return local.date().toJulianDay() * msPerDay + local.time().msecsSinceStartOfDay();
}
