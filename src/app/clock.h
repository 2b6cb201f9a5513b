#pragma once

#include <QDateTime>
#include <QString>
#include <QTime>

// Handlers read the time through this, so tests can drive it by hand.
class Clock
{
public:
    virtual ~Clock() = default;
    // The local date and time, in one reading.
    virtual QDateTime currentDateTime() const = 0;
    QTime now() const;
};

class SystemClock final : public Clock
{
public:
    QDateTime currentDateTime() const override;
};

// "hh:mm:ss", 24-hour, always eight characters, no date.
QString clockText(const QTime &time);

// A local date and time as milliseconds on the wall clock's own scale: what
// the clock face shows, with no time-zone rules, so that a clock set back
// (by hand or at the end of summer time) reads as earlier.
qint64 wallClockMs(const QDateTime &local);
