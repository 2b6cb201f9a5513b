// The player's process and its channel: started, read, ended, let go.
#include "supervisor/player_process.h"

#include "platform/file_names.h"
#include "sound/player_protocol.h"
#include "supervisor/supervisor_lines.h"

#include <cstdio>

using playerProtocol::Actual;
using playerProtocol::Want;
using supervisor::LifeEvent;
using supervisorLines::howItEnded;
using supervisorLines::warn;

namespace {

// More endings than this within a minute: the player cannot run here.
constexpr int mostEndings = 5;

// A player that is never waited for: one stuck in a read of a file system
// that does not answer outlives even SIGKILL, and must hold neither a new
// player nor the clock's exit. The system reaps it when it goes.
class PlayerChild final : public QProcess
{
public:
    using QProcess::QProcess;
    Q_DISABLE_COPY_MOVE(PlayerChild)
    ~PlayerChild() override
    {
        if (state() != NotRunning)
            setProcessState(NotRunning);
    }
};

} // namespace

bool PlayerProcess::ensureRunning()
{
    if (m_process && m_life == Life::Leaving) {
        // The one on its way out ends on its own.
        QProcess *leaving = std::exchange(m_process, nullptr);
        leaving->disconnect(this);
        connect(leaving, &QProcess::finished, leaving, &QObject::deleteLater);
        live(LifeEvent::Ended);
    }
    if (m_process)
        return true;
    m_process = new PlayerChild(this);
    live(LifeEvent::Started);
    // It knows nothing yet, and is told the wanted state once it is ready.
    m_told = Want();
    m_actual = Actual();
    connect(m_process, &QProcess::readyReadStandardOutput, this, &PlayerProcess::readLines);
    connect(m_process, &QProcess::readyReadStandardError, this, [this] { readWarnings(); });
    connect(m_process, &QProcess::finished, this, &PlayerProcess::finished);
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            failedToStart();
    });
    QStringList arguments = m_arguments;
    if (std::exchange(m_startReported, true))
        arguments << QStringLiteral("--quiet");
    m_sinceAnswer.start();
    m_sincePing.start();
    m_pingTimer.start();
    m_process->start(m_program, arguments);
    return m_process != nullptr;
}

void PlayerProcess::readLines()
{
    // The player decodes what others made: however it misbehaves, the
    // clock holds no more than one bounded line of it.
    const auto overLong = [this] {
        killToRestart(QStringLiteral("says a line longer than %1 bytes").arg(playerProtocol::longestLine));
    };
    while (m_process && m_process->canReadLine()) {
        const QByteArray line = m_process->readLine(playerProtocol::longestLine + 1);
        if (!line.endsWith('\n'))
            return overLong();
        const playerProtocol::Message message = playerProtocol::parse(line);
        if (message.word == "pong") {
            m_sinceAnswer.restart();
        } else if (message.word == "ready") {
            if (message.number != playerProtocol::version) {
                forsake();
                cannotStart(QStringLiteral("it speaks version %1 of the protocol, the clock version %2")
                                .arg(message.number)
                                .arg(playerProtocol::version));
                return;
            }
            live(LifeEvent::SaidReady);
            m_failedStarts = 0;
            m_sinceAnswer.restart();
            updateBell();
            startHeardDeadline();
            if (!alarmOrHandOverPending())
                m_lingerTimer.start(std::exchange(m_firstReady, false) ? m_timings.firstLingerMs : m_timings.lingerMs);
            // The last wanted state, and nothing else.
            if (!m_want.sameAs(Want()))
                sendWant(true);
        } else if (message.word == "is") {
            actualState(message.actual);
        }
    }
    if (m_process && m_process->bytesAvailable() > playerProtocol::longestLine)
        overLong();
}

// What the player says it does now, against what it said before.
void PlayerProcess::actualState(const Actual &actual)
{
    // About a sound wanted before the last change of it.
    if (actual.generation < m_soundGeneration)
        return;
    const Actual before = std::exchange(m_actual, actual);
    const QString sounding = actual.sound == Actual::Sound::Idle ? QString() : actual.path;
    const bool changed = sounding != m_sounding || actual.sound != before.sound;
    m_sounding = sounding;
    if (changed && !m_sounding.isEmpty()) {
        m_busyTimer.stop();
        m_lingerTimer.stop();
    }
    // A chime is over once the player is idle, or back at the alarm under it.
    const bool onceOver = m_want.sound != Want::Sound::None && !m_want.repeats && changed
                          && (m_sounding.isEmpty() || (m_sounding == m_alarm && m_alarm != m_want.path));
    if (onceOver) {
        m_want.sound = m_sounding.isEmpty() ? Want::Sound::None
                       : actual.sound == Actual::Sound::Fallback ? Want::Sound::Tone
                                                                 : Want::Sound::Melody;
        m_want.path = m_sounding;
        m_want.repeats = !m_sounding.isEmpty();
        // The player's own view already: it is told only what it does not know.
        m_told.sound = m_want.sound;
        m_told.path = m_want.path;
        m_told.repeats = m_want.repeats;
        sendWant();
    }
    if (changed && m_sounding.isEmpty()) {
        watchProcessor();
        if (!alarmOrHandOverPending())
            m_lingerTimer.start(m_timings.lingerMs);
    }
    if (!actual.ready.isEmpty() && actual.ready != before.ready && actual.ready == m_want.ready && m_sounding.isEmpty())
        watchProcessor();
    const bool anew = changed || actual.path != before.path;
    if (actual.heard == Actual::Heard::Yes && (before.heard != Actual::Heard::Yes || anew))
        heard(actual.path);
    if (actual.heard == Actual::Heard::NoOutput && (before.heard != Actual::Heard::NoOutput || anew))
        noOutput();
    if (actual.heard == Actual::Heard::No && before.heard == Actual::Heard::Yes && !anew && !m_sounding.isEmpty())
        stoppedSounding(actual.path);
}

// The player's lines for the user go where the clock's go, whole.
void PlayerProcess::readWarnings(bool all)
{
    if (m_process)
        m_warnings += m_process->readAllStandardError();
    if (all && !m_warnings.isEmpty() && !m_warnings.endsWith('\n'))
        m_warnings += '\n';
    qsizetype end;
    while ((end = m_warnings.indexOf('\n')) >= 0) {
        const QByteArray line = m_warnings.left(end + 1);
        m_warnings.remove(0, end + 1);
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        emit playerSaid(QString::fromUtf8(line.chopped(1)));
    }
}

void PlayerProcess::finished(int exitCode, QProcess::ExitStatus status)
{
    readWarnings(true);
    QProcess *process = std::exchange(m_process, nullptr);
    if (!process)
        return;
    process->deleteLater();
    m_pingTimer.stop();
    m_busyTimer.stop();
    m_lingerTimer.stop();
    const Life life = m_life;
    live(LifeEvent::Ended);
    const bool wasReady = life == Life::Ready;
    const QString cause = std::exchange(m_sounding, {});
    if (life == Life::Leaving)
        return;
    if (!wasReady) {
        cannotStart(QStringLiteral("it ended at once, %1").arg(howItEnded(exitCode, status)));
        return;
    }
    afterEnding(cause, howItEnded(exitCode, status));
}

// how: how the player ended by itself; empty when the clock ended it.
void PlayerProcess::afterEnding(const QString &cause, const QString &how)
{
    // A crash while a melody decodes is laid at its door; a held player is not.
    if (!cause.isEmpty() && !how.isEmpty())
        ++m_endings[cause];
    if (m_sinceEnding.isValid() && m_sinceEnding.elapsed() < 60000)
        ++m_recentEndings;
    else
        m_recentEndings = 1;
    m_sinceEnding.restart();
    if (!how.isEmpty()) {
        warn(QStringLiteral("the melody player ended (%1)%2")
                 .arg(how, cause.isEmpty() ? QString() : QStringLiteral(" while %1 sounded").arg(fileNames::quoted(cause))));
    }
    if (m_recentEndings > mostEndings) {
        cannotStart(QStringLiteral("it ended %1 times within a minute").arg(m_recentEndings));
        return;
    }
    playAgainAfterEnding(cause);
}

void PlayerProcess::failedToStart()
{
    QProcess *process = std::exchange(m_process, nullptr);
    if (!process)
        return;
    process->disconnect(this);
    process->deleteLater();
    live(LifeEvent::Ended);
    m_pingTimer.stop();
    cannotStart(process->errorString());
}

void PlayerProcess::playAgainAfterEnding(const QString &cause)
{
    // An alarm comes back; a chime that was cut off is heard once more.
    const bool alarm = !m_alarm.isEmpty();
    const QString path = alarm ? m_alarm : cause;
    // The new player is told what is wanted once it is ready: that, or
    // nothing but what is to be made ready.
    m_want.sound = Want::Sound::None;
    m_want.path.clear();
    m_want.repeats = false;
    if (path.isEmpty() || !ensureRunning())
        return;
    // A new player is judged afresh.
    hear(supervisor::HearingEvent::Stopped);
    sendPlay(path, alarm);
}

void PlayerProcess::cannotStart(const QString &why)
{
    ++m_failedStarts;
    if (!m_cannotStartSaid) {
        m_cannotStartSaid = true;
        const QString text = QStringLiteral("the melody player %1 cannot be started (%2); melodies will not be heard, "
                                            "and an alarm rings the display's bell")
                                 .arg(fileNames::quoted(m_program), why);
        warn(text);
        emit fault(text);
    }
    // Once more right away: it may have been the machine, not the player.
    if (m_failedStarts == 1 && alarmOrHandOverPending()) {
        playAgainAfterEnding({});
        return;
    }
    updateBell();
}

// The player is killed and let go of at once: whatever holds it, nothing
// of it comes back, and its pipes are closed.
void PlayerProcess::forsake()
{
    QProcess *process = std::exchange(m_process, nullptr);
    live(LifeEvent::Forsaken);
    m_sounding.clear();
    m_pingTimer.stop();
    m_busyTimer.stop();
    m_lingerTimer.stop();
    if (!process)
        return;
    process->disconnect(this);
    process->kill();
    process->closeWriteChannel();
    process->closeReadChannel(QProcess::StandardOutput);
    process->closeReadChannel(QProcess::StandardError);
    connect(process, &QProcess::finished, process, &QObject::deleteLater);
}
