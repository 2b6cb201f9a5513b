// The watch on the player: it answers, it does not spin with nothing to
// play, it is let go when idle; the display's bell while an alarm is unheard.
#include "supervisor/player_process.h"

#include "platform/child_process.h"
#include "sound/player_protocol.h"
#include "supervisor/supervisor_lines.h"

using supervisorLines::warn;

void PlayerProcess::ping()
{
    if (!m_process) {
        m_pingTimer.stop();
        return;
    }
    // The clock itself was stopped (a suspended or swapping machine): the
    // player is given its time again.
    if (clockStalled(m_sincePing, m_timings.pingMs))
        m_sinceAnswer.restart();
    m_sincePing.restart();
    // Before its first word the player is only starting: it is given longer.
    const bool ready = m_life == Life::Ready;
    const int bound = ready ? m_timings.answerMs : 10 * m_timings.answerMs;
    if (m_sinceAnswer.elapsed() > bound) {
        killToRestart(ready ? QStringLiteral("stopped answering") : QStringLiteral("did not start"));
        return;
    }
    if (ready)
        send(playerProtocol::line("ping", ++m_ping));
}

// A timer that comes this much later than it was due: the clock's own
// thread did not run meanwhile, and neither did its watch.
bool PlayerProcess::clockStalled(QElapsedTimer &since, int expectedMs) const
{
    return since.isValid() && since.elapsed() > expectedMs + std::max(m_timings.answerMs, 1000);
}

void PlayerProcess::watchProcessor()
{
    if (!m_process || childProcess::cpuMs(m_process->processId()) < 0)
        return;
    // The first window lets the stop itself finish; the ones after it count.
    m_busyFrom = -1;
    m_busyClock.start();
    m_busyTimer.start();
}

void PlayerProcess::measureProcessor()
{
    if (!m_process || !m_sounding.isEmpty()) {
        m_busyTimer.stop();
        return;
    }
    const qint64 used = childProcess::cpuMs(m_process->processId());
    const qint64 from = std::exchange(m_busyFrom, used);
    const qint64 elapsed = m_busyClock.restart();
    if (used < 0 || from < 0 || elapsed <= 0)
        return;
    if ((used - from) * 100 <= qint64(m_timings.busyPercent) * elapsed)
        return;
    if (alarmOrHandOverPending()) {
        killToRestart(QStringLiteral("keeps the processor busy with nothing to play"));
        return;
    }
    warn(QStringLiteral("the melody player keeps the processor busy with nothing to play; it is ended"));
    live(supervisor::LifeEvent::LetGo);
    m_process->kill();
}

void PlayerProcess::endIdlePlayer()
{
    if (!m_process || alarmOrHandOverPending() || !m_sounding.isEmpty())
        return;
    live(supervisor::LifeEvent::LetGo);
    m_pingTimer.stop();
    m_busyTimer.stop();
    m_process->closeWriteChannel();
    QTimer::singleShot(2000, m_process, &QProcess::kill);
}

// A player held in the kernel may never end: the next one does not wait for it.
void PlayerProcess::killToRestart(const QString &why)
{
    warn(QStringLiteral("the melody player %1; it is ended%2")
             .arg(why, alarmOrHandOverPending() ? QStringLiteral(" and started again") : QString()));
    readWarnings(true);
    const QString cause = m_sounding;
    forsake();
    afterEnding(cause, QString());
}

void PlayerProcess::updateBell()
{
    const bool unheard = m_hearing == Hearing::Unheard && m_judgedRepeats;
    const bool ring = !m_alarm.isEmpty() && (unheard || (m_life != Life::Ready && m_failedStarts > 0));
    if (ring && !m_bellTimer.isActive()) {
        m_bell();
        m_bellTimer.start();
    } else if (!ring) {
        m_bellTimer.stop();
    }
}
