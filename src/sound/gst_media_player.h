#pragma once

#include "sound/media_player.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <functional>

typedef struct _GstBus GstBus;
typedef struct _GstElement GstElement;
typedef struct _GstMessage GstMessage;
class QSocketNotifier;

// Plays melodies through one GStreamer playbin. GStreamer starts lazily,
// after the main window is shown, so its start-up never delays the window.
// All work happens on the window thread: streaming threads only wake the
// Qt event loop, which then reads the pipeline's bus.
//
// A melody plays once; after EnablePlayer(true) (what the alarm watch does
// right after handing its melody) it repeats until stopped or replaced.
// A melody that cannot be played is replaced by a built-in beep, so an
// alarm is never silent; what failed goes to standard error in one line.
class GstMediaPlayer final : public QObject, public MediaPlayer
{
    Q_OBJECT

public:
    // Makes the element the sound goes to, once, after GStreamer has started;
    // the player takes its floating reference. Without one (or if it
    // returns null) the sound goes to the system's output.
    using SinkFactory = std::function<GstElement *()>;

    enum class State { Idle, Melody, FallbackTone };
    Q_ENUM(State)

    explicit GstMediaPlayer(SinkFactory makeSink = {});
    ~GstMediaPlayer() override;
    Q_DISABLE_COPY_MOVE(GstMediaPlayer)

    void ApplyStartupSetting(qint32 value) override;
    void SetMelodyFile(const QString &path) override;
    void EnablePlayer(bool enabled) override;
    void StopMelody() override;

    State state() const;

signals:
    void stateChanged(GstMediaPlayer::State state);

private:
    void startAfterWindowsAreDrawn(int tries);
    bool startGStreamer();
    void applyWanted();
    void play(const char *uri, State state);
    void halt();
    void setState(State state);
    void drainBus();
    void handleMessage(GstMessage *message);
    void melodyEnded();
    void playFailed(GstMessage *error);
    void melodyFailed(const QString &reason);
    void checkOutput();

    SinkFactory m_makeSink;
    QTimer m_applyTimer;
    GstElement *m_playbin = nullptr;
    GstBus *m_bus = nullptr;
    // Readable while messages wait on the bus.
    QSocketNotifier *m_busReady = nullptr;
    bool m_startFailed = false;
    bool m_watchOutput = false;
    bool m_noOutputReported = false;
    // The system's output is a fake sink: nothing is heard.
    bool m_outputMissing = false;
    State m_state = State::Idle;
    // The path asked for; applied on the next turn of the event loop, so
    // that of several paths handed in one handler only the last one sounds.
    QString m_wanted;
    // The path in the pipeline, also while its fallback tone plays.
    QString m_current;
    bool m_repeat = false;
    QString m_missingPlugin;
    QByteArray m_fallbackUri;
    // Set from a streaming thread when audio reaches the sink.
    std::atomic<bool> m_heardAudio = false;
};
