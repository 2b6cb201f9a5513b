/*
 * Holds one stored moment that moves only through the setters and advanceMs().
 */
#include "support/fake_clock.h"

QDateTime FakeClock::currentDateTime() const
{
    return m_now;
}

void FakeClock::set(QTime time)
{
    m_now.setTime(time);
}

void FakeClock::setDateTime(const QDateTime &dateTime)
{
    m_now = dateTime;
}

void FakeClock::advanceMs(int ms)
{
    m_now = m_now.addMSecs(ms);
}
