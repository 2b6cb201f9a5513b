#pragma once

#include "app/clock.h"

#include <QElapsedTimer>

// A clock that stands still until a test moves it, or, once run, goes on
// with real time from where it was put.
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
    // From now on the clock goes on as real time passes, so that the
    // program's own timers, aimed at its seconds, meet them; set() and
    // advanceMs() move it as a clock being set, and it goes on from there.
    void run();

private:
    QDateTime m_now;
    QElapsedTimer m_running; // valid once run: the real time since m_now was read
};
