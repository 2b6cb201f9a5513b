#pragma once

#include "sound/media_player.h"
#include "sound/play_policy.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

typedef struct _GstElement GstElement;
class MelodyPipeline;
class PipelineReports;

// Plays melodies through GStreamer without ever holding the window thread:
// the pipeline runs on a thread of its own (melody_pipeline.h), and every
// call here only hands on a command and returns. What plays is decided by
// PlayPolicy. A melody that cannot be played is replaced by a built-in
// beep, so an alarm is never silent; what failed goes to standard error in
// one line. A play that has not reached the output within a few seconds is
// given up (one line), and the next play tries with a new pipeline; an
// alarm is tried again on its own until it is heard or stopped. A pass
// whose sound stops flowing is started again.
class GstMediaPlayer final : public QObject, public MediaPlayer
{
    Q_OBJECT

public:
    // Makes the element the sound goes to, once for each pipeline, on the
    // pipeline's thread; the pipeline takes its floating reference. Without
    // one (or if it returns null) the sound goes to the system's output.
    using SinkFactory = std::function<GstElement *()>;

    enum class State { Idle, Melody, FallbackTone };
    Q_ENUM(State)

    // How long a play may take to reach the output.
    static constexpr int stallMs = 3000;

    explicit GstMediaPlayer(SinkFactory makeSink = {});
    ~GstMediaPlayer() override;
    Q_DISABLE_COPY_MOVE(GstMediaPlayer)

    // Starts GStreamer and readies the sound output, off the window
    // thread; the program calls it once its main window is drawn. The first
    // melody does it too, if it comes sooner.
    void start();
    // The formats that cannot play are not reported: a player before this
    // one did.
    void skipStartupReport();

    void ApplyStartupSetting(qint32 value) override;
    void SetMelodyFile(const QString &path) override;
    void EnablePlayer(bool enabled) override;
    void StopMelody() override;

    // The fallback tone in the melody's place, handed as SetMelodyFile
    // hands a melody; why: for the line that says so.
    void PlayFallbackTone(const QString &path, const QString &why);

    State state() const;

signals:
    void stateChanged(GstMediaPlayer::State state);
    // Each play, repeat aside, and each stop: what sounds now.
    void nowPlaying(GstMediaPlayer::State state, const QString &path);

private:
    Q_INVOKABLE void drainReports();
    void act(PlayPolicy::Action action, const QString &reason = {});
    MelodyPipeline &pipeline();
    void giveUpPipeline();
    void stalled();
    QString playing() const;
    void setState(State state);

    SinkFactory m_makeSink;
    std::shared_ptr<PipelineReports> m_reports;
    std::unique_ptr<MelodyPipeline> m_pipeline;
    // Given up, and still held by their output.
    std::vector<std::unique_ptr<MelodyPipeline>> m_givenUp;
    bool m_decodersReported = false;
    PlayPolicy m_policy;
    QTimer m_applyTimer;
    // Runs from a play until its sound reaches the output.
    QTimer m_stallTimer;
    // The last command's play; reports about earlier ones are old news.
    quint64 m_play = 0;
    // An alarm that did not reach the output is being tried again.
    bool m_retrying = false;
    State m_state = State::Idle;
    bool m_noOutputReported = false;
    QString m_refusedWhy;
};
