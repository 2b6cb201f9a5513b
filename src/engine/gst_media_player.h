#pragma once

#include "sound/media_player.h"
#include "engine/play_policy.h"
#include "engine/player_timings.h"
#include "engine/server_watch.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <ctime>
#include <functional>
#include <memory>

typedef struct _GstElement GstElement;
class MelodyPipeline;
class PipelineReports;
struct PipelineReport;

// Plays melodies through GStreamer without ever holding the window thread:
// the pipeline runs on a thread of its own (melody_pipeline.h), and every
// call here only hands on a command and returns. What plays is decided by
// PlayPolicy. A melody that cannot be played is replaced by a built-in
// beep, so an alarm is never silent; what failed goes to standard error in
// one line.
//
// A play is judged by its progress, never by the time it takes: one that
// is still getting ready is waited for. One that makes no progress at all
// for a while, before any of its sound reached the output, is held by its
// output: its pipeline is given up, and no other is made until the output
// lets it go, so that nothing piles up behind an output that does not
// answer. Then what is wanted by then sounds (a chime only within its
// minute). An alarm whose sound server failed or went away sounds again as
// soon as a server listens. A pass whose sound stops flowing is started
// again.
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

    explicit GstMediaPlayer(SinkFactory makeSink = {}, const PlayerTimings &timings = {});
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
    void RingFallbackTone() override;

    // The fallback tone in the melody's place, handed as SetMelodyFile
    // hands a melody; why: for the line that says so.
    void PlayFallbackTone(const QString &path, const QString &why);

    // The melody is due in a few seconds: while nothing plays, it is taken
    // as far as its first sound, silently, so that its play starts warm.
    void Prepare(const QString &path);
    // What was made ready is not due any more.
    void Unprepare();

    State state() const;

    // Answered by pong once the pipeline has done every command handed to
    // it before (at once, through the event loop, while there is none).
    void ping(quint64 number);

signals:
    void stateChanged(GstMediaPlayer::State state);
    // Each play, repeat aside, and each stop: what sounds now.
    void nowPlaying(GstMediaPlayer::State state, const QString &path);
    // The melody made ready has reached its first sound, unheard.
    void prepared(const QString &path);
    // A pass of what plays (path, also for its fallback tone) has put its
    // first audible sound through the output.
    void heard(const QString &path);
    // What plays goes to no output (there was none, or the one it had went
    // away, heard or not), and is not heard until one comes.
    void noOutput();
    void pong(quint64 number);

private:
    void drainReports();
    void unheardPrepared(const PipelineReport &report);
    void act(PlayPolicy::Action action, const QString &reason = {});
    MelodyPipeline &pipeline();
    void watchProgress();
    void checkProgress();
    void holdPipeline();
    void released();
    void outputLost(const QString &text);
    void waitForServer();
    void tryServerAgain();
    QString playing() const;
    void setState(State state);

    const SinkFactory m_makeSink;
    const PlayerTimings m_timings;
    std::shared_ptr<PipelineReports> m_reports;
    std::unique_ptr<MelodyPipeline> m_pipeline;
    // Given up while its output held it; the only one, until it ends.
    std::unique_ptr<MelodyPipeline> m_held;
    bool m_decodersReported = false;
    PlayPolicy m_policy;
    QTimer m_applyTimer;
    // Looks at the play's progress from its start until its sound reaches
    // the output.
    QTimer m_progressTimer;
    quint64 m_lastProgress = 0;
    std::clock_t m_lastProcessor = 0;
    // Since what plays now was handed over.
    QElapsedTimer m_handed;
    // The last command's play; reports about earlier ones are old news.
    quint64 m_play = 0;
    // Held by its output, or waiting for a server: the next sound says so.
    bool m_retrying = false;
    // An alarm waits for a sound server to listen again.
    bool m_waitsForServer = false;
    ServerWatch m_serverWatch;
    QTimer m_serverTimer;
    int m_serverDelayMs = 0;
    State m_state = State::Idle;
    // Made ready in the pipeline, for a play of it that comes next.
    QString m_prepared;
    // Why the melody made ready is not heard, when it has nothing audible.
    QString m_unheardWhy;
    bool m_noOutputReported = false;
    QString m_refusedWhy;
};
