// What the player does while the output does not answer, fails or has
// gone: a play is watched until its sound reaches the output, a pipeline
// held by its output is given up, and an alarm waits for a server.
#include "engine/gst_media_player.h"

#include "engine/melody_pipeline.h"
#include "engine/player_warning.h"
#include "platform/file_names.h"

#include <algorithm>

void GstMediaPlayer::watchProgress()
{
    m_lastProgress = m_pipeline->progress();
    m_lastProcessor = std::clock();
    m_progressTimer.start();
}

// Everything the pipeline does counts, and so does the processor time the
// process takes meanwhile: loading plugins or a sound font is work too,
// slow on a busy machine or in a sanitizer's build. An output that does
// not answer leaves the process idle.
void GstMediaPlayer::checkProgress()
{
    if (!m_pipeline) {
        m_progressTimer.stop();
        return;
    }
    const quint64 progress = m_pipeline->progress();
    const std::clock_t processor = std::clock();
    const double workedMs = 1000.0 * double(processor - m_lastProcessor) / CLOCKS_PER_SEC;
    const bool progressed = progress != m_lastProgress || workedMs >= 0.1 * m_timings.stallMs;
    m_lastProgress = progress;
    m_lastProcessor = processor;
    if (!progressed)
        holdPipeline();
}

void GstMediaPlayer::holdPipeline()
{
    m_progressTimer.stop();
    playerWarning(QStringLiteral("the sound output does not answer; %1 sounds once it does").arg(playing()));
    m_retrying = true;
    // Whatever it still says is about a play given up.
    ++m_play;
    m_pipeline->abandon();
    m_held = std::move(m_pipeline);
}

void GstMediaPlayer::released()
{
    if (!m_held || !m_held->ended())
        return;
    m_held.reset();
    if (m_policy.current().isEmpty()) {
        m_retrying = false;
        return;
    }
    if (!m_policy.repeats() && m_handed.isValid() && m_handed.elapsed() > m_timings.chimeLifeMs) {
        playerWarning(QStringLiteral("%1 is dropped: the sound output answered after its minute").arg(playing()));
        act(m_policy.unheard());
        return;
    }
    act(m_policy.again());
}

// An alarm stays: it waits for a server that listens. What plays once
// only is not heard.
void GstMediaPlayer::outputLost(const QString &text)
{
    const QString unheard = playing();
    if (!m_policy.alarmWanted()) {
        playerWarning(QStringLiteral("the sound output failed (%1); %2 is not heard").arg(text, unheard));
        act(m_policy.lost());
        return;
    }
    if (!m_policy.repeats())
        m_policy.unheard();
    playerWarning(QStringLiteral("the sound output failed (%1); %2 sounds again once it answers").arg(text, playing()));
    m_progressTimer.stop();
    m_retrying = true;
    // Heard before or not, the alarm is not heard now: the clock tells the
    // user at once, and the next pass on an output that answers says heard.
    emit noOutput();
    waitForServer();
}

// The watch is armed before the socket is looked at, so that a server
// that starts in between is seen. A socket that listens while the output
// still fails is tried again less and less often.
void GstMediaPlayer::waitForServer()
{
    m_waitsForServer = true;
    m_serverWatch.arm();
    if (m_serverWatch.listens() && !m_serverTimer.isActive()) {
        m_serverTimer.start(m_serverDelayMs);
        m_serverDelayMs = std::clamp(2 * m_serverDelayMs, 250, 4000);
    }
}

void GstMediaPlayer::tryServerAgain()
{
    if (!m_waitsForServer || m_held)
        return;
    m_waitsForServer = false;
    m_serverTimer.stop();
    // The next play opens its output anew, and finds the server that listens.
    m_policy.setOutputMissing(false);
    act(m_policy.again());
}
