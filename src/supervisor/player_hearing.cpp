// What is heard of the melody handed over, and what follows when nothing is.
#include "supervisor/player_process.h"

#include "platform/file_names.h"
#include "sound/player_protocol.h"
#include "supervisor/supervisor_lines.h"

using supervisor::HearingEvent;
using supervisorLines::warn;

void PlayerProcess::awaitHearing(const QString &path, bool repeats, bool tone)
{
    m_judged = path;
    m_judgedRepeats = repeats;
    m_judgedTone = tone;
    hear(tone ? HearingEvent::HandedTone : HearingEvent::HandedMelody);
    m_heardTimer.stop();
    startHeardDeadline();
}

// From the hand-over to a player that is ready: starting one is not the
// melody's fault, and a player that does not start is watched for that.
void PlayerProcess::startHeardDeadline()
{
    if (m_life != Life::Ready || m_heardTimer.isActive())
        return;
    if (m_hearing != Hearing::Awaited && m_hearing != Hearing::ToneAwaited)
        return;
    m_heardClock.start();
    m_heardTimer.start(m_timings.heardMs);
}

void PlayerProcess::heard(const QString &path)
{
    if (path != m_judged || m_hearing == Hearing::Nothing || m_hearing == Hearing::Heard)
        return;
    const bool back = m_hearing == Hearing::Unheard;
    hear(HearingEvent::Heard);
    m_heardTimer.stop();
    updateBell();
    // A melody that went to no output goes on where it is; the player says so.
    if (!back || !m_judgedTone)
        return;
    warn(QStringLiteral("the sound output answers again; the fallback tone for %1 is heard").arg(fileNames::quoted(path)));
    // The output was at fault, not the melody: the alarm goes on with it,
    // from its start (the player would take it for the same again).
    if (m_judgedRepeats && path == m_alarm && path != playerProtocol::toneOnly()) {
        hear(HearingEvent::Stopped);
        sendPlay(path, true);
    }
}

void PlayerProcess::notHeardInTime()
{
    if (clockStalled(m_heardClock, m_timings.heardMs)) {
        m_heardClock.start();
        m_heardTimer.start(m_timings.heardMs);
        return;
    }
    const QString path = m_judged;
    if (m_hearing == Hearing::Awaited) {
        m_unheard.insert(path);
        warn(QStringLiteral("%1 was not heard within %2 s; the melody player is ended, and a new one sounds the "
                            "fallback tone in its place")
                 .arg(fileNames::quoted(path))
                 .arg(m_timings.heardMs / 1000.0));
        forsake();
        // The alarm under a chime matters more than the chime.
        const bool chimeOverAlarm = !m_judgedRepeats && !m_alarm.isEmpty() && m_alarm != path;
        const QString next = chimeOverAlarm ? m_alarm : path;
        const bool repeats = chimeOverAlarm || m_judgedRepeats;
        hear(HearingEvent::NotHeardInTime);
        if (ensureRunning())
            sendPlay(next, repeats, true);
        return;
    }
    if (m_hearing == Hearing::ToneAwaited) {
        hear(HearingEvent::NotHeardInTime);
        // Then the output was the fault, not the melody: it is tried again next time.
        m_unheard.remove(path);
        warn(QStringLiteral("the fallback tone for %1 is not heard either: the sound output does not answer; %2")
                 .arg(fileNames::quoted(path),
                      m_judgedRepeats ? QStringLiteral("the alarm rings the display's bell and sounds once it answers")
                                      : QStringLiteral("the chime is not heard")));
        emit outputUnheard();
        updateBell();
    }
}

// No server and no device: neither the melody nor the tone of a new player
// can be heard, so the fault is shown at once; the player sounds what it
// plays once an output comes.
void PlayerProcess::noOutput()
{
    // The output went away in the middle of an alarm that was heard: it is
    // not heard now, so it is judged again, as the alarm it is (a chime over
    // it is dropped by the player), until it is heard on an output that
    // answers. A chime alone that was heard is over for the user.
    if (m_hearing == Hearing::Heard && !m_alarm.isEmpty()) {
        m_judged = m_alarm;
        m_judgedRepeats = true;
        m_judgedTone = false;
    } else if (m_hearing != Hearing::Awaited && m_hearing != Hearing::ToneAwaited) {
        return;
    }
    m_heardTimer.stop();
    hear(HearingEvent::NoOutput);
    warn(QStringLiteral("there is no sound output for %1; %2")
             .arg(m_judgedTone ? QStringLiteral("the fallback tone") : fileNames::quoted(m_judged),
                  m_judgedRepeats ? QStringLiteral("the alarm rings the display's bell and sounds once one answers")
                                  : QStringLiteral("the chime is not heard")));
    emit outputUnheard();
    updateBell();
}

// Heard, then not, of the same pass: the player started again what stopped
// sounding before its end (a share that stopped answering mid-read, a
// decoder stuck mid-file). An alarm has the same while to be heard again as
// any hand-over; if it is not, a new player sounds the tone.
void PlayerProcess::stoppedSounding(const QString &path)
{
    if (m_hearing != Hearing::Heard || m_alarm.isEmpty() || path != m_judged)
        return;
    awaitHearing(m_judged, m_judgedRepeats, m_judgedTone);
}
