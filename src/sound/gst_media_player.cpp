#include "sound/gst_media_player.h"

#include "platform/file_names.h"
#include "sound/melody_pipeline.h"
#include "sound/pipeline_reports.h"
#include "sound/player_protocol.h"

#include <QDebug>

#include <algorithm>

namespace {

// Keeps a diagnostic on one line whatever the file name or message holds.
QString oneLine(QString text)
{
    for (QChar &c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char(' ');
    return text;
}

void warn(const QString &text)
{
    qWarning().noquote() << QStringLiteral("tikalon: ") + oneLine(text);
}

} // namespace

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
    pipeline().prepare(fileNames::toBytes(path));
}

void GstMediaPlayer::Unprepare()
{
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
            warn(report.text);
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
                warn(QStringLiteral("the sound output answers again; %1 is heard").arg(playing()));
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
                warn(QStringLiteral("no sound output is available (no sound server or audio device); "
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
        case PipelineReport::Kind::Pong:
            break;
        }
    }
}

void GstMediaPlayer::act(PlayPolicy::Action action, const QString &reason)
{
    if (action.step != PlayPolicy::Step::None)
        m_prepared.clear();
    switch (action.step) {
    case PlayPolicy::Step::None:
        return;
    case PlayPolicy::Step::Play:
        if (action.why == PlayPolicy::Why::Stuck)
            warn(QStringLiteral("%1 stopped sounding before its end; starting it again").arg(fileNames::quoted(m_policy.current())));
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
            warn(QStringLiteral("cannot play %1 (%2); playing the fallback tone").arg(fileNames::quoted(m_policy.current()), reason));
        else if (action.why == PlayPolicy::Why::Stuck)
            warn(QStringLiteral("the fallback tone stopped sounding before its end; starting it again"));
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
            warn(QStringLiteral("the fallback tone cannot be played either (%1)").arg(reason));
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
    warn(QStringLiteral("the sound output does not answer; %1 sounds once it does").arg(playing()));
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
        warn(QStringLiteral("%1 is dropped: the sound output answered after its minute").arg(playing()));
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
        warn(QStringLiteral("the sound output failed (%1); %2 is not heard").arg(text, unheard));
        act(m_policy.lost());
        return;
    }
    if (!m_policy.repeats())
        m_policy.unheard();
    warn(QStringLiteral("the sound output failed (%1); %2 sounds again once it answers").arg(text, playing()));
    m_progressTimer.stop();
    m_retrying = true;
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
