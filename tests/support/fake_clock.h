#pragma once

#include "app/clock.h"

// A clock that stands still until a test moves it.
class FakeClock final : public Clock
{
public:
    explicit FakeClock(QTime time = QTime(12, 0, 0)) : m_now(QDate(2026, 12, 18), time) {}
    QDateTime currentDateTime() const override;
    // Sets the time of day and keeps the date, as setting a clock does:
    // an earlier time is a clock set back.
    void set(QTime time);
    void setDateTime(const QDateTime &dateTime);
    // Runs forward, into the next day past midnight.
    void advanceMs(int ms);

private:
    QDateTime m_now;
};
