#include "app/clock.h"

QTime SystemClock::now() const
{
    return QTime::currentTime();
}

QString clockText(const QTime &time)
{
    return time.toString(QStringLiteral("hh:mm:ss"));
}
