#pragma once

#include "app/clock.h"

// A clock that stands still until a test moves it.
class FakeClock final : public Clock
{
public:
    explicit FakeClock(QTime time = QTime(12, 0, 0)) : m_time(time) {}
    QTime now() const override;
    void set(QTime time);
    void advanceMs(int ms);

private:
    QTime m_time;
};
