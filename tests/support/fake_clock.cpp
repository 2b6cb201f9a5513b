/*
 * Time is a base moment plus, once running, the real milliseconds counted since.
 */
#include "support/fake_clock.h"

QDateTime FakeClock::currentDateTime() const
{
    return m_running.isValid() ? m_now.addMSecs(m_running.elapsed()) : m_now;
}

void FakeClock::set(QTime time)
{
    QDateTime now = currentDateTime();
    now.setTime(time);
    setDateTime(now);
}

void FakeClock::setDateTime(const QDateTime &dateTime)
{
    m_now = dateTime;
    // Restarts the count, or milliseconds already elapsed would be added to the new base too.
    if (m_running.isValid())
        m_running.start();
}

void FakeClock::advanceMs(int ms)
{
    setDateTime(currentDateTime().addMSecs(ms));
}

void FakeClock::run()
{
    m_now = currentDateTime();
    m_running.start();
}
