#pragma once

#include "sound/media_player.h"
#include "sound/player_protocol.h"
#include "supervisor/supervisor_states.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QProcess>
#include <QString>
#include <QTimer>

#include <functional>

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
    // The display's bell, while an alarm rings with no player or unheard.
    int bellMs = 1000;
    // A melody handed over must be heard this long after it reached a
    // running player; then its fallback tone must, from a new player.
    int heardMs = 2000;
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
//
// What is heard is the truth: the player says when a play's first audible
// sound has gone through the output. A melody not heard in time is
// replaced by the fallback tone from a new player (the old one is killed
// and never waited for: it may be stuck in a read that nothing ends), and
// is taken for unheard from then on. A tone not heard either means the
// output does not answer: that is told, and an alarm rings the display's
// bell until it is heard. A stall of the clock itself is no fault of the
// player's.
//
// The player is told the clock's whole wanted state, and tells its whole
// actual state (sound/player_protocol.h); a new player is given the last
// wanted state. The states are supervisor_states.h's, moved by its
// functions alone.
class PlayerProcess final : public QObject, public MediaPlayer
{
    Q_OBJECT

public:
    using Timings = PlayerProcessTimings;

    using Life = supervisor::Life;
    using Hearing = supervisor::Hearing;

    // The display's bell, rung once each time.
    using Bell = std::function<void()>;

    // program: the player's executable; arguments go before the player's own.
    PlayerProcess(Bell bell, QString program, QStringList arguments = {}, Timings timings = {});
    PlayerProcess(Bell bell, QString program, Timings timings)
        : PlayerProcess(std::move(bell), std::move(program), {}, timings)
    {
    }
    ~PlayerProcess() override;
    Q_DISABLE_COPY_MOVE(PlayerProcess)

    // Where the program finds its player: beside itself in the build tree,
    // in its library folder once installed.
    static QString installedPlayer();
    // The same for any helper program of ours, by its file name.
    static QString installedHelper(const QString &name);

    // Runs the player once, after the main window's first frame, so that
    // what cannot play is said at start-up; it is let go again when idle.
    void start();
    // A melody is due within a minute: the player is started, or kept.
    void keepRunning();
    // The melody is due in a few seconds: the player is started and makes
    // it ready, so that at its second it starts warm. An empty path:
    // nothing is due so soon any more.
    void prepare(const QString &melody);

    void ApplyStartupSetting(qint32 value) override;
    void SetMelodyFile(const QString &path) override;
    void EnablePlayer(bool enabled) override;
    void StopMelody() override;
    void RingFallbackTone() override;

    // For the tests: the running player, 0 when none runs.
    qint64 processId() const;
    // What the player says it plays; empty when nothing does.
    const QString &sounding() const;
    // The display's bell rings for an alarm.
    bool ringsBell() const;
    Life life() const { return m_life; }
    Hearing hearing() const { return m_hearing; }

signals:
    // A fault that keeps melodies from being heard, in one line.
    void fault(const QString &text);
    // Not even the fallback tone was heard: the output does not answer.
    void outputUnheard();
    // A line the player wrote to standard error, passed on to the clock's.
    void playerSaid(const QString &line);

private:
    void sendHanded();
    void sendPlay(const QString &path, bool repeats, bool saidWhy = false);
    // Tells a ready player the wanted state if it has changed; a new one
    // is told it whole, whatever it is.
    void sendWant(bool anew = false);
    void actualState(const playerProtocol::Actual &actual);
    void send(const QByteArray &line);
    void live(supervisor::LifeEvent event);
    void hear(supervisor::HearingEvent event);
    bool ensureRunning();
    void readLines();
    void readWarnings(bool all = false);
    void finished(int exitCode, QProcess::ExitStatus status);
    void failedToStart();
    void afterEnding(const QString &cause, const QString &how);
    void playAgainAfterEnding(const QString &cause);
    void cannotStart(const QString &why);
    void ping();
    bool clockStalled(QElapsedTimer &since, int expectedMs) const;
    void watchProcessor();
    void measureProcessor();
    void endIdlePlayer();
    void killToRestart(const QString &why);
    void forsake();
    void awaitHearing(const QString &path, bool repeats, bool tone);
    void startHeardDeadline();
    void heard(const QString &path);
    void notHeardInTime();
    void noOutput();
    void stoppedSounding(const QString &path);
    void updateBell();
    bool alarmOrHandOverPending() const;

    const Bell m_bell;
    const QString m_program;
    const QStringList m_arguments;
    const Timings m_timings;
    QProcess *m_process = nullptr;
    // What the player wrote to standard error, up to its last whole line.
    QByteArray m_warnings;
    Life m_life = Life::None;
    bool m_startReported = false;
    bool m_firstReady = true;
    int m_failedStarts = 0;
    bool m_cannotStartSaid = false;

    // What the clock wants of its player, and what this player was told
    // of it; each want told is one number more.
    playerProtocol::Want m_want;
    playerProtocol::Want m_told;
    qint64 m_generation = 0;
    // The want that changed what sounds: the player's words on earlier
    // ones are about an earlier sound.
    qint64 m_soundGeneration = 0;
    // What the player last said it does.
    playerProtocol::Actual m_actual;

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
    QElapsedTimer m_sincePing;
    QTimer m_lingerTimer;
    QTimer m_bellTimer;

    // The melody judged by what is heard of it, and what became of it.
    Hearing m_hearing = Hearing::Nothing;
    QString m_judged;
    bool m_judgedRepeats = false;
    // The fallback tone is judged in the melody's place.
    bool m_judgedTone = false;
    // The deadline runs from the hand-over to a ready player.
    QTimer m_heardTimer;
    QElapsedTimer m_heardClock;
    // Melodies not heard this run: they go straight to the tone.
    QSet<QString> m_unheard;
};
