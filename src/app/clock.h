#pragma once

#include <QString>
#include <QTime>

// Handlers read the time through this, so tests can drive it by hand.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual QTime now() const = 0;
};

class SystemClock final : public Clock
{
public:
    QTime now() const override;
};

// "hh:mm:ss", 24-hour, always eight characters, no date.
QString clockText(const QTime &time);
