#include "sound/gst_media_player.h"

#include "platform/file_names.h"
#include "sound/melody_pipeline.h"
#include "sound/pipeline_reports.h"

#include <QDebug>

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

GstMediaPlayer::GstMediaPlayer(SinkFactory makeSink)
    : m_makeSink(std::move(makeSink)), m_reports(std::make_shared<PipelineReports>(this))
{
    m_applyTimer.setSingleShot(true);
    m_applyTimer.setInterval(0);
    m_applyTimer.callOnTimeout(this, [this] { act(m_policy.apply(), m_refusedWhy); });
    m_stallTimer.setSingleShot(true);
    m_stallTimer.setInterval(stallMs);
    m_stallTimer.callOnTimeout(this, &GstMediaPlayer::stalled);
}

GstMediaPlayer::~GstMediaPlayer()
{
    m_reports->detach();
}

void GstMediaPlayer::start()
{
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

void GstMediaPlayer::PlayFallbackTone(const QString &path, const QString &why)
{
    m_policy.handRefused(path);
    m_refusedWhy = why;
    m_applyTimer.start();
}

void GstMediaPlayer::EnablePlayer(bool enabled)
{
    m_policy.enableRepeat(enabled);
}

void GstMediaPlayer::StopMelody()
{
    m_applyTimer.stop();
    act(m_policy.stop());
}

GstMediaPlayer::State GstMediaPlayer::state() const
{
    return m_state;
}

void GstMediaPlayer::drainReports()
{
    for (const PipelineReport &report : m_reports->take()) {
        if (report.kind == PipelineReport::Kind::Warning) {
            warn(report.text);
            continue;
        }
        if (report.play != m_play)
            continue;
        switch (report.kind) {
        case PipelineReport::Kind::Started:
            m_stallTimer.stop();
            if (m_retrying) {
                m_retrying = false;
                warn(QStringLiteral("the sound output answers again; %1 is heard").arg(playing()));
            }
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
            // Without an output no tone can stand in for the melody either.
            warn(QStringLiteral("the sound output failed (%1); %2 is not heard").arg(report.text, playing()));
            act(m_policy.lost());
            break;
        case PipelineReport::Kind::OutputMissing:
            if (!m_noOutputReported) {
                m_noOutputReported = true;
                warn(QStringLiteral("no sound output is available (no sound server or audio device); "
                                    "melodies will not be heard"));
            }
            m_policy.setOutputMissing(true);
            break;
        case PipelineReport::Kind::Dead:
            act(m_policy.lost());
            break;
        case PipelineReport::Kind::Warning:
            break;
        }
    }
}

void GstMediaPlayer::act(PlayPolicy::Action action, const QString &reason)
{
    switch (action.step) {
    case PlayPolicy::Step::None:
        return;
    case PlayPolicy::Step::Play:
        if (action.why == PlayPolicy::Why::Stuck)
            warn(QStringLiteral("%1 stopped sounding before its end; starting it again").arg(fileNames::quoted(m_policy.current())));
        pipeline().play(++m_play, fileNames::toBytes(m_policy.current()));
        m_stallTimer.start();
        setState(State::Melody);
        emit nowPlaying(State::Melody, m_policy.current());
        return;
    case PlayPolicy::Step::PlayTone:
        if (action.why == PlayPolicy::Why::CannotPlay)
            warn(QStringLiteral("cannot play %1 (%2); playing the fallback tone").arg(fileNames::quoted(m_policy.current()), reason));
        else if (action.why == PlayPolicy::Why::Stuck)
            warn(QStringLiteral("the fallback tone stopped sounding before its end; starting it again"));
        pipeline().playTone(++m_play);
        m_stallTimer.start();
        setState(State::FallbackTone);
        emit nowPlaying(State::FallbackTone, m_policy.current());
        return;
    case PlayPolicy::Step::Repeat:
        pipeline().repeat(++m_play);
        m_stallTimer.start();
        return;
    case PlayPolicy::Step::Stop:
        if (action.why == PlayPolicy::Why::ToneFailed)
            warn(QStringLiteral("the fallback tone cannot be played either (%1)").arg(reason));
        ++m_play;
        m_stallTimer.stop();
        m_retrying = false;
        if (m_pipeline && m_pipeline->busyMs() > stallMs)
            giveUpPipeline();
        if (m_pipeline)
            m_pipeline->stop();
        setState(State::Idle);
        emit nowPlaying(State::Idle, {});
        return;
    }
}

MelodyPipeline &GstMediaPlayer::pipeline()
{
    // A pipeline held inside a call would keep every later command waiting.
    if (m_pipeline && m_pipeline->busyMs() > stallMs)
        giveUpPipeline();
    if (!m_pipeline) {
        m_pipeline = std::make_unique<MelodyPipeline>(m_makeSink, m_reports, !m_decodersReported);
        m_decodersReported = true;
    }
    return *m_pipeline;
}

void GstMediaPlayer::giveUpPipeline()
{
    std::erase_if(m_givenUp, [](const std::unique_ptr<MelodyPipeline> &pipeline) { return pipeline->ended(); });
    if (!m_pipeline)
        return;
    m_pipeline->abandon();
    m_givenUp.push_back(std::move(m_pipeline));
}

void GstMediaPlayer::stalled()
{
    if (m_retrying) {
        // While the output still holds an earlier try, it has not come
        // back: the try that waits behind it plays once it does.
        std::erase_if(m_givenUp, [](const std::unique_ptr<MelodyPipeline> &pipeline) { return pipeline->ended(); });
        if (!m_givenUp.empty()) {
            m_stallTimer.start();
            return;
        }
        giveUpPipeline();
        act(m_policy.unheard());
        return;
    }
    const QString unheard = playing();
    giveUpPipeline();
    const PlayPolicy::Action again = m_policy.unheard();
    m_retrying = again.step == PlayPolicy::Step::Play || again.step == PlayPolicy::Step::PlayTone;
    QString text = QStringLiteral("no sound reached the output within %1 s; ").arg(stallMs / 1000);
    if (!m_retrying)
        text += QStringLiteral("%1 is not heard").arg(unheard);
    else if (playing() == unheard)
        text += QStringLiteral("%1 is tried again until it is heard").arg(unheard);
    else
        text += QStringLiteral("%1 is not heard; %2 is tried again until it is heard").arg(unheard, playing());
    warn(text);
    act(again);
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
