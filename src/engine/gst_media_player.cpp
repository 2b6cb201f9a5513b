#include "engine/gst_media_player.h"

#include "platform/file_names.h"
#include "engine/melody_pipeline.h"
#include "engine/pipeline_reports.h"
#include "engine/player_warning.h"
#include "sound/player_protocol.h"

#include <memory>
#include <utility>

GstMediaPlayer::GstMediaPlayer(SinkFactory makeSink, const PlayerTimings &timings)
    : m_makeSink(std::move(makeSink)), m_timings(timings),
      m_reports(std::make_shared<PipelineReports>(this, [this] { drainReports(); }))
{
    m_applyTimer.setSingleShot(true);
    m_applyTimer.setInterval(0);
    m_applyTimer.callOnTimeout(this, [this] {
        const PlayPolicy::Action action = m_policy.apply();
        if (action.step == PlayPolicy::Step::Play)
            m_handed.start();
        // Made ready and found to have nothing audible: the tone at once.
        if (action.step == PlayPolicy::Step::Play && !m_unheardWhy.isEmpty() && m_policy.current() == m_prepared) {
            const QString why = m_unheardWhy;
            act(m_policy.failed(), why);
            return;
        }
        act(action, m_refusedWhy);
    });
    m_progressTimer.setInterval(m_timings.stallMs);
    m_progressTimer.callOnTimeout(this, &GstMediaPlayer::checkProgress);
    m_serverTimer.setSingleShot(true);
    m_serverTimer.callOnTimeout(this, &GstMediaPlayer::tryServerAgain);
    connect(&m_serverWatch, &ServerWatch::listening, this, &GstMediaPlayer::tryServerAgain);
}

GstMediaPlayer::~GstMediaPlayer()
{
    m_reports->detach();
}

void GstMediaPlayer::start()
{
    if (!m_held)
        pipeline();
}

void GstMediaPlayer::skipStartupReport()
{
    m_decodersReported = true;
}

// The value is the original control's "auto start" switch (-1, true); a
// melody here always starts as soon as it is set, so the value changes
// nothing, and GStreamer starts with start().
void GstMediaPlayer::ApplyStartupSetting(qint32) {}

void GstMediaPlayer::SetMelodyFile(const QString &path)
{
    // A chime without a chosen melody hands an empty path; it must not cut
    // off an alarm that rings.
    if (path.isEmpty())
        return;
    m_policy.hand(path);
    m_applyTimer.start();
}

void GstMediaPlayer::RingFallbackTone()
{
    PlayFallbackTone(playerProtocol::toneOnly(), QStringLiteral("no melody is chosen"));
    EnablePlayer(true);
}

void GstMediaPlayer::PlayFallbackTone(const QString &path, const QString &why)
{
    m_policy.handRefused(path);
    m_refusedWhy = why;
    m_applyTimer.start();
}

void GstMediaPlayer::Prepare(const QString &path)
{
    // The one pipeline is not taken from what plays or is about to.
    if (path.isEmpty() || path == m_prepared || m_state != State::Idle || m_applyTimer.isActive() || m_held)
        return;
    m_prepared = path;
    m_unheardWhy.clear();
    pipeline().prepare(fileNames::toBytes(path));
}

void GstMediaPlayer::Unprepare()
{
    m_unheardWhy.clear();
    if (std::exchange(m_prepared, {}).isEmpty() || m_state != State::Idle || !m_pipeline)
        return;
    m_pipeline->stop();
}

void GstMediaPlayer::EnablePlayer(bool enabled)
{
    m_policy.enableRepeat(enabled);
}

void GstMediaPlayer::StopMelody()
{
    m_applyTimer.stop();
    Unprepare();
    act(m_policy.stop());
}

GstMediaPlayer::State GstMediaPlayer::state() const
{
    return m_state;
}

void GstMediaPlayer::ping(quint64 number)
{
    if (m_pipeline)
        m_pipeline->ping(number);
    else
        QMetaObject::invokeMethod(this, [this, number] { emit pong(number); }, Qt::QueuedConnection);
}

void GstMediaPlayer::drainReports()
{
    for (const PipelineReport &report : m_reports->take()) {
        if (report.kind == PipelineReport::Kind::Warning) {
            playerWarning(report.text);
            continue;
        }
        if (report.kind == PipelineReport::Kind::Released) {
            released();
            continue;
        }
        if (report.kind == PipelineReport::Kind::Pong) {
            emit pong(report.play);
            continue;
        }
        if (report.kind == PipelineReport::Kind::Prepared) {
            if (!m_prepared.isEmpty())
                emit prepared(m_prepared);
            continue;
        }
        if (report.kind == PipelineReport::Kind::Unheard || report.kind == PipelineReport::Kind::Spins) {
            unheardPrepared(report);
            continue;
        }
        if (report.play != m_play)
            continue;
        switch (report.kind) {
        case PipelineReport::Kind::Started:
            m_progressTimer.stop();
            // A pass into nothing (a repeat on a fake output) is no answer:
            // the watch for a server stays.
            if (m_policy.outputMissing() && m_waitsForServer)
                break;
            m_serverTimer.stop();
            m_serverWatch.disarm();
            m_serverDelayMs = 0;
            if (m_retrying) {
                m_retrying = false;
                playerWarning(QStringLiteral("the sound output answers again; %1 is heard").arg(playing()));
            }
            break;
        case PipelineReport::Kind::Heard:
            if (!m_policy.current().isEmpty())
                emit heard(m_policy.current());
            break;
        case PipelineReport::Kind::Stuck:
            act(m_policy.stuck(), QStringLiteral("it stops sounding before its end"));
            break;
        case PipelineReport::Kind::Ended:
            act(m_policy.ended(report.seconds), QStringLiteral("it yields no sound"));
            break;
        case PipelineReport::Kind::Failed:
            act(m_policy.failed(), report.text);
            break;
        case PipelineReport::Kind::OutputFailed:
            outputLost(report.text);
            break;
        case PipelineReport::Kind::OutputMissing:
            // While a server that went away is waited for, a play may still
            // find none: that was said already.
            if (!m_noOutputReported && !m_retrying) {
                m_noOutputReported = true;
                playerWarning(QStringLiteral("no sound output is available (no sound server or audio device); "
                                    "melodies will not be heard"));
            }
            m_policy.setOutputMissing(true);
            if (!m_policy.current().isEmpty())
                emit noOutput();
            // It plays on into nothing; an alarm comes to the server that
            // starts, and says so.
            if (m_policy.alarmWanted()) {
                m_retrying = true;
                waitForServer();
            }
            break;
        case PipelineReport::Kind::Dead:
            act(m_policy.lost());
            break;
        case PipelineReport::Kind::Warning:
        case PipelineReport::Kind::Released:
        case PipelineReport::Kind::Prepared:
        case PipelineReport::Kind::Unheard:
        case PipelineReport::Kind::Spins:
        case PipelineReport::Kind::Pong:
            break;
        }
    }
}

// The melody made ready has nothing audible: its play will be the tone's,
// made ready in its place. A pipeline whose decoder spins is given up for
// a new one, which never waits for it.
void GstMediaPlayer::unheardPrepared(const PipelineReport &report)
{
    if (m_prepared.isEmpty() || m_state != State::Idle || m_applyTimer.isActive())
        return;
    m_unheardWhy = report.text;
    if (report.kind == PipelineReport::Kind::Spins && m_pipeline) {
        m_pipeline->abandon();
        m_pipeline.reset();
        pipeline().prepareTone();
    }
}

void GstMediaPlayer::act(PlayPolicy::Action action, const QString &reason)
{
    if (action.step != PlayPolicy::Step::None) {
        m_prepared.clear();
        m_unheardWhy.clear();
    }
    switch (action.step) {
    case PlayPolicy::Step::None:
        return;
    case PlayPolicy::Step::Play:
        if (action.why == PlayPolicy::Why::Stuck)
            playerWarning(QStringLiteral("%1 stopped sounding before its end; starting it again").arg(fileNames::quoted(m_policy.current())));
        setState(State::Melody);
        emit nowPlaying(State::Melody, m_policy.current());
        // The output lets the held pipeline go first.
        if (m_held)
            return;
        pipeline().play(++m_play, fileNames::toBytes(m_policy.current()));
        watchProgress();
        return;
    case PlayPolicy::Step::PlayTone:
        if (action.why == PlayPolicy::Why::CannotPlay)
            playerWarning(QStringLiteral("cannot play %1 (%2); playing the fallback tone").arg(fileNames::quoted(m_policy.current()), reason));
        else if (action.why == PlayPolicy::Why::Stuck)
            playerWarning(QStringLiteral("the fallback tone stopped sounding before its end; starting it again"));
        setState(State::FallbackTone);
        emit nowPlaying(State::FallbackTone, m_policy.current());
        if (m_held)
            return;
        pipeline().playTone(++m_play);
        watchProgress();
        return;
    case PlayPolicy::Step::Repeat:
        if (m_held)
            return;
        pipeline().repeat(++m_play);
        watchProgress();
        return;
    case PlayPolicy::Step::Stop:
        if (action.why == PlayPolicy::Why::ToneFailed)
            playerWarning(QStringLiteral("the fallback tone cannot be played either (%1)").arg(reason));
        ++m_play;
        m_progressTimer.stop();
        m_serverTimer.stop();
        m_serverWatch.disarm();
        m_waitsForServer = false;
        // What is handed while the output still holds waits for it too.
        m_retrying = m_held != nullptr;
        if (m_pipeline)
            m_pipeline->stop();
        setState(State::Idle);
        emit nowPlaying(State::Idle, {});
        return;
    }
}

MelodyPipeline &GstMediaPlayer::pipeline()
{
    if (!m_pipeline) {
        m_pipeline = std::make_unique<MelodyPipeline>(m_makeSink, m_reports, !m_decodersReported, m_timings);
        m_decodersReported = true;
    }
    return *m_pipeline;
}


QString GstMediaPlayer::playing() const
{
    return m_policy.playsTone() ? QStringLiteral("the fallback tone") : fileNames::quoted(m_policy.current());
}

void GstMediaPlayer::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged(state);
}
