#include "support/fake_clock.h"

QTime FakeClock::now() const
{
    return m_time;
}

void FakeClock::set(QTime time)
{
    m_time = time;
}

void FakeClock::advanceMs(int ms)
{
    m_time = m_time.addMSecs(ms);
}
