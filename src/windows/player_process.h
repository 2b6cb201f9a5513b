#pragma once

#include "sound/media_player.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QTimer>

// How the clock watches its player.
struct PlayerProcessTimings
{
    // How often the player is asked whether it answers.
    int pingMs = 250;
    // A player that has not answered for this long is held.
    int answerMs = 1000;
    // The window over which the processor use of an idle player is measured.
    int busyWindowMs = 500;
    int busyPercent = 20;
    // How long an idle player is kept.
    int lingerMs = 60000;
    // How long the first player, started only to say what cannot play, is kept.
    int firstLingerMs = 8000;
    // The display's bell, while an alarm rings with no player.
    int bellMs = 1000;
};

// The melody player as a process of its own (tikalon-player), which the
// clock starts when a melody is handed over and lets go once nothing has
// sounded for a while. Decoders are other people's code fed with the
// user's files; this way one that crashes or spins takes down only the
// player. The clock watches it: a player that ends, stops answering, or
// keeps the processor busy with nothing to play is ended and started
// again, and what was wanted sounds again. A melody that crashed the player
// twice is replaced by the fallback tone. An alarm is never given up until
// "Стоп музыка"; without any player at all, the display's bell rings it.
class PlayerProcess final : public QObject, public MediaPlayer
{
    Q_OBJECT

public:
    using Timings = PlayerProcessTimings;

    // program: the player's executable; arguments go before the player's own.
    explicit PlayerProcess(QString program, QStringList arguments = {}, Timings timings = {});
    explicit PlayerProcess(QString program, Timings timings) : PlayerProcess(std::move(program), {}, timings) {}
    ~PlayerProcess() override;
    Q_DISABLE_COPY_MOVE(PlayerProcess)

    // Where the program finds its player: beside itself in the build tree,
    // in its library folder once installed.
    static QString installedPlayer();

    // Runs the player once, after the main window's first frame, so that
    // what cannot play is said at start-up; it is let go again when idle.
    void start();
    // A melody is due within a minute: the player is started, or kept.
    void keep();
    // The melody is due in a few seconds: the player is started and makes
    // it ready, so that at its second it starts warm. An empty path:
    // nothing is due so soon any more.
    void prepare(const QString &melody);

    void ApplyStartupSetting(qint32 value) override;
    void SetMelodyFile(const QString &path) override;
    void EnablePlayer(bool enabled) override;
    void StopMelody() override;

    // For the tests: the running player, 0 when none runs.
    qint64 processId() const;
    // What the player says it plays; empty when nothing does.
    const QString &sounding() const;
    // The display's bell rings for an alarm.
    bool ringsBell() const;

signals:
    // A fault that keeps melodies from being heard, in one line.
    void fault(const QString &text);
    // A line the player wrote to standard error, passed on to the clock's.
    void playerSaid(const QString &line);

private:
    void sendHanded();
    void sendPlay(const QString &path, bool repeats);
    void send(const QByteArray &line);
    bool ensureRunning();
    void readLines();
    void readWarnings(bool all = false);
    void finished(int exitCode, QProcess::ExitStatus status);
    void failedToStart();
    void resume(const QString &cause);
    void cannotStart(const QString &why);
    void ping();
    void watchProcessor();
    void measureProcessor();
    void letGo();
    void end(const QString &why);
    void updateBell();
    bool wanted() const;

    const QString m_program;
    const QStringList m_arguments;
    const Timings m_timings;
    QProcess *m_process = nullptr;
    // What the player wrote to standard error, up to its last whole line.
    QByteArray m_warnings;
    bool m_ready = false;
    // The player is being ended on purpose: nothing is resumed.
    bool m_lettingGo = false;
    bool m_endedByClock = false;
    bool m_startReported = false;
    bool m_firstReady = true;
    int m_failedStarts = 0;
    bool m_cannotStartSaid = false;

    // The melody the player was told to make ready; empty once a play or a
    // stop has used or undone it.
    QString m_prepared;

    // Handed in one handler, sent on the next turn as one line.
    QString m_handed;
    bool m_handedRepeats = false;
    QTimer m_sendTimer;

    // What is wanted: the alarm that repeats until "Стоп музыка".
    QString m_alarm;
    // What the player says it plays; empty when idle.
    QString m_sounding;
    // How often each melody was sounding when the player ended.
    QHash<QString, int> m_endings;
    QElapsedTimer m_sinceEnding;
    int m_recentEndings = 0;

    QTimer m_pingTimer;
    qint64 m_ping = 0;
    QElapsedTimer m_sinceAnswer;
    QTimer m_busyTimer;
    QElapsedTimer m_busyClock;
    qint64 m_busyFrom = -1;
    QTimer m_lingerTimer;
    QTimer m_bellTimer;
};
