/*
 * Turns hand-overs and the outcomes of passes into the next step, which the caller carries out. A
 * hand-over is only noted until apply() makes it current, so the repeat flag has to follow its
 * path. An alarm covered by a chime is set aside with its tone state, and comes back once the
 * chime ends or goes unheard. A failure swaps in the tone while the path stays current; a tone
 * that fails too halts everything.
 */
#include "engine/play_policy.h"

void PlayPolicy::hand(const QString &path)
{
    m_wanted = path;
    m_wantedRepeats = false;
    m_wantedRefused = false;
    m_pending = true;
}

void PlayPolicy::handRefused(const QString &path)
{
    hand(path);
    m_wantedRefused = true;
}

void PlayPolicy::enableRepeat(bool enabled)
{
    // With a path pending the flag waits for apply(); otherwise it changes what plays now.
    m_wantedRepeats = enabled;
    if (!m_pending)
        m_repeats = enabled && !m_current.isEmpty();
}

PlayPolicy::Action PlayPolicy::apply()
{
    if (!m_pending)
        return {};
    m_pending = false;
    const bool alarm = m_wantedRepeats;
    if (!m_current.isEmpty() && !m_outputMissing) {
        // The same melody again, as the watch hands it on each tick of its second.
        if (m_wanted == m_current) {
            if (alarm) {
                m_repeats = true;
                m_alarm.clear();
            }
            return {};
        }
        // The alarm under a chime, again: it comes back after the chime.
        if (alarm && m_wanted == m_alarm)
            return {};
    }
    // A second chime finds m_repeats false, and so leaves the alarm set aside by the first in
    // place.
    if (alarm)
        m_alarm.clear();
    else if (m_repeats && !m_current.isEmpty())
        m_alarm = m_current, m_alarmTone = m_tone;
    m_current = m_wanted;
    m_repeats = alarm;
    m_tone = false;
    m_restarted = false;
    m_outputMissing = false;
    if (m_wantedRefused) {
        m_tone = true;
        return {Step::PlayTone, Why::CannotPlay};
    }
    return {Step::Play};
}

PlayPolicy::Action PlayPolicy::stop()
{
    m_pending = false;
    m_wanted.clear();
    return haltAll();
}

PlayPolicy::Action PlayPolicy::ended(double soundSeconds)
{
    if (m_current.isEmpty())
        return {};
    // Repeated, an almost empty melody would start again at once for ever.
    if (soundSeconds < leastSoundSeconds)
        return failed();
    // A pass that ended clears the mark, so a stall in a later repeat gets its own restart.
    m_restarted = false;
    if (m_repeats)
        return {Step::Repeat};
    if (!m_alarm.isEmpty())
        return resumeAlarm();
    return haltAll();
}

PlayPolicy::Action PlayPolicy::failed()
{
    if (m_current.isEmpty())
        return {};
    if (m_tone)
        return haltAll(Why::ToneFailed);
    m_tone = true;
    m_restarted = false;
    return {Step::PlayTone, Why::CannotPlay};
}

PlayPolicy::Action PlayPolicy::stuck()
{
    if (m_current.isEmpty())
        return {};
    if (m_restarted)
        return failed();
    m_restarted = true;
    return {m_tone ? Step::PlayTone : Step::Play, Why::Stuck};
}

PlayPolicy::Action PlayPolicy::unheard()
{
    if (m_current.isEmpty())
        return haltAll();
    if (m_repeats)
        return {m_tone ? Step::PlayTone : Step::Play};
    if (!m_alarm.isEmpty())
        return resumeAlarm();
    return haltAll();
}

PlayPolicy::Action PlayPolicy::lost()
{
    return haltAll();
}

PlayPolicy::Action PlayPolicy::again() const
{
    if (m_current.isEmpty())
        return {};
    return {m_tone ? Step::PlayTone : Step::Play};
}

PlayPolicy::Action PlayPolicy::resumeAlarm()
{
    // Emptied by the exchange, m_alarm does not keep the alarm waiting under itself.
    m_current = std::exchange(m_alarm, {});
    m_tone = m_alarmTone;
    m_repeats = true;
    m_restarted = false;
    return {m_tone ? Step::PlayTone : Step::Play};
}

PlayPolicy::Action PlayPolicy::haltAll(Why why)
{
    // A path handed but not yet applied survives a halt, unless stop() dropped it first.
    m_current.clear();
    m_repeats = false;
    m_tone = false;
    m_restarted = false;
    m_alarm.clear();
    return {Step::Stop, why};
}
