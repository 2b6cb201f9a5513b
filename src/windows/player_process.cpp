#include "windows/player_process.h"

#include "platform/child_process.h"
#include "platform/file_names.h"
#include "sound/player_protocol.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace {

void warn(const QString &text)
{
    qWarning().noquote() << QStringLiteral("tikalon: ") + text;
}

QString howItEnded(int exitCode, QProcess::ExitStatus status)
{
    // On a crash QProcess gives the signal's number as the exit code.
    return status == QProcess::CrashExit ? QStringLiteral("signal %1").arg(exitCode)
                                         : QStringLiteral("exit status %1").arg(exitCode);
}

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

PlayerProcess::PlayerProcess(QString program, QStringList arguments, Timings timings)
    : m_program(std::move(program)), m_arguments(std::move(arguments)), m_timings(timings)
{
    m_sendTimer.setSingleShot(true);
    m_sendTimer.setInterval(0);
    m_sendTimer.callOnTimeout(this, &PlayerProcess::sendHanded);
    m_pingTimer.setInterval(m_timings.pingMs);
    m_pingTimer.callOnTimeout(this, &PlayerProcess::ping);
    m_busyTimer.setInterval(m_timings.busyWindowMs);
    m_busyTimer.callOnTimeout(this, &PlayerProcess::measureProcessor);
    m_lingerTimer.setSingleShot(true);
    m_lingerTimer.callOnTimeout(this, &PlayerProcess::endIdlePlayer);
    m_bellTimer.setInterval(m_timings.bellMs);
    m_bellTimer.callOnTimeout(this, [] { QApplication::beep(); });
    m_heardTimer.setSingleShot(true);
    m_heardTimer.callOnTimeout(this, &PlayerProcess::notHeardInTime);
}

PlayerProcess::~PlayerProcess()
{
    // Nothing of the player is worth waiting for.
    forsake();
}

QString PlayerProcess::installedPlayer()
{
    return installedHelper(QStringLiteral("tikalon-player"));
}

QString PlayerProcess::installedHelper(const QString &name)
{
    const QDir folder(QCoreApplication::applicationDirPath());
    const QString beside = folder.filePath(name);
    if (QFileInfo::exists(beside))
        return beside;
    return QDir::cleanPath(folder.filePath(QStringLiteral(TIKALON_MODULE_FROM_BIN "/") + name));
}

void PlayerProcess::start()
{
    ensureRunning();
}

void PlayerProcess::keepRunning()
{
    if (ensureRunning() && m_sounding.isEmpty() && !alarmOrHandOverPending())
        m_lingerTimer.start(m_timings.lingerMs);
}

void PlayerProcess::prepare(const QString &melody)
{
    if (melody.isEmpty()) {
        // The melody just handed over goes on from what was made ready.
        if (alarmOrHandOverPending())
            return;
        if (!std::exchange(m_prepared, {}).isEmpty() && m_process) {
            send(playerProtocol::line("unprepare"));
            watchProcessor();
        }
        return;
    }
    keepRunning();
    // While something sounds, the player's one pipeline is taken; the melody
    // is made ready once it has stopped.
    if (melody == m_prepared || !m_process || !m_sounding.isEmpty() || alarmOrHandOverPending())
        return;
    m_prepared = melody;
    // Decoding up to the first sound is work: an idle player that does it
    // is not busy with nothing, until it says the melody is ready.
    m_busyTimer.stop();
    send(playerProtocol::line("prepare", melody));
}

// The value is the original control's "auto start" switch (-1, true): a
// melody here always starts as soon as it is set, so it changes nothing.
void PlayerProcess::ApplyStartupSetting(qint32) {}

void PlayerProcess::SetMelodyFile(const QString &path)
{
    // A chime without a chosen melody hands an empty path; it must not cut
    // off an alarm that rings.
    if (path.isEmpty())
        return;
    m_handed = path;
    m_handedRepeats = false;
    m_sendTimer.start();
}

void PlayerProcess::EnablePlayer(bool enabled)
{
    if (m_sendTimer.isActive()) {
        m_handedRepeats = enabled;
        return;
    }
    m_alarm = enabled ? m_sounding : QString();
    if (!m_judged.isEmpty() && m_judged == m_sounding)
        m_judgedRepeats = enabled;
    send(playerProtocol::line("repeat", enabled ? 1 : 0));
}

void PlayerProcess::StopMelody()
{
    m_sendTimer.stop();
    m_handed.clear();
    // The player undoes what it made ready too.
    m_prepared.clear();
    m_alarm.clear();
    m_hearing = Hearing::Nothing;
    m_judged.clear();
    m_heardTimer.stop();
    updateBell();
    if (!m_process)
        return;
    send(playerProtocol::line("stop"));
    watchProcessor();
}

void PlayerProcess::RingFallbackTone()
{
    m_handed = playerProtocol::toneOnly();
    m_handedRepeats = true;
    m_sendTimer.start();
}

qint64 PlayerProcess::processId() const
{
    return m_process ? m_process->processId() : 0;
}

const QString &PlayerProcess::sounding() const
{
    return m_sounding;
}

bool PlayerProcess::ringsBell() const
{
    return m_bellTimer.isActive();
}

void PlayerProcess::sendHanded()
{
    const QString path = std::exchange(m_handed, {});
    if (m_handedRepeats)
        m_alarm = path;
    if (!ensureRunning()) {
        updateBell();
        return;
    }
    m_lingerTimer.stop();
    sendPlay(path, m_handedRepeats);
}

// A melody that crashed the player twice, or was not heard, goes straight
// to the tone.
void PlayerProcess::sendPlay(const QString &path, bool repeats, bool saidWhy)
{
    // The play goes on from what was made ready, or takes its place.
    m_prepared.clear();
    const bool unheard = m_unheard.contains(path);
    const bool tone = unheard || m_endings.value(path) >= 2 || path == playerProtocol::toneOnly();
    // The same melody again (the watch hands it on each tick of its second)
    // goes on, and is judged from its first hand-over.
    if (path != m_judged || m_hearing == Hearing::Nothing) {
        if (unheard && !saidWhy)
            warn(QStringLiteral("%1 was not heard earlier; the fallback tone sounds in its place").arg(fileNames::quoted(path)));
        awaitHearing(path, repeats, tone ? Hearing::ToneAwaited : Hearing::Awaited);
    } else {
        m_judgedRepeats = m_judgedRepeats || repeats;
    }
    send(playerProtocol::line(tone ? "tone" : "play", path, repeats ? 1 : 0));
}

void PlayerProcess::send(const QByteArray &line)
{
    if (m_process && m_life != Life::Leaving)
        m_process->write(line);
}

bool PlayerProcess::ensureRunning()
{
    if (m_process && m_life == Life::Leaving) {
        // The one on its way out ends on its own.
        QProcess *leaving = std::exchange(m_process, nullptr);
        leaving->disconnect(this);
        connect(leaving, &QProcess::finished, leaving, &QObject::deleteLater);
        m_life = Life::None;
    }
    if (m_process)
        return true;
    m_process = new PlayerChild(this);
    m_life = Life::Starting;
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
    while (m_process && m_process->canReadLine()) {
        const playerProtocol::Message message = playerProtocol::parse(m_process->readLine());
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
            m_life = Life::Ready;
            m_failedStarts = 0;
            m_sinceAnswer.restart();
            updateBell();
            startHeardDeadline();
            if (!alarmOrHandOverPending())
                m_lingerTimer.start(std::exchange(m_firstReady, false) ? m_timings.firstLingerMs : m_timings.lingerMs);
        } else if (message.word == "heard") {
            heard(message.path);
        } else if (message.word == "nooutput") {
            noOutput();
        } else if (message.word == "idle") {
            m_sounding.clear();
            watchProcessor();
            if (!alarmOrHandOverPending())
                m_lingerTimer.start(m_timings.lingerMs);
        } else if (message.word == "prepared") {
            if (message.path == m_prepared && m_sounding.isEmpty())
                watchProcessor();
        } else if (message.word == "melody" || message.word == "fallback") {
            m_sounding = message.path;
            m_busyTimer.stop();
            m_lingerTimer.stop();
        }
    }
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
    const Life life = std::exchange(m_life, Life::None);
    const bool wasReady = life == Life::Ready;
    const QString cause = std::exchange(m_sounding, {});
    m_prepared.clear();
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
    m_life = Life::None;
    m_pingTimer.stop();
    cannotStart(process->errorString());
}

void PlayerProcess::playAgainAfterEnding(const QString &cause)
{
    // An alarm comes back; a chime that was cut off is heard once more.
    const bool alarm = !m_alarm.isEmpty();
    const QString path = alarm ? m_alarm : cause;
    if (path.isEmpty() || !ensureRunning())
        return;
    // A new player is judged afresh.
    m_hearing = Hearing::Nothing;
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

void PlayerProcess::ping()
{
    if (!m_process) {
        m_pingTimer.stop();
        return;
    }
    // The clock itself was stopped (a suspended or swapping machine): the
    // player is given its time again.
    if (clockStalled(m_sincePing, m_timings.pingMs))
        m_sinceAnswer.restart();
    m_sincePing.restart();
    // Before its first word the player is only starting: it is given longer.
    const bool ready = m_life == Life::Ready;
    const int bound = ready ? m_timings.answerMs : 10 * m_timings.answerMs;
    if (m_sinceAnswer.elapsed() > bound) {
        killToRestart(ready ? QStringLiteral("stopped answering") : QStringLiteral("did not start"));
        return;
    }
    if (ready)
        send(playerProtocol::line("ping", ++m_ping));
}

// A timer that comes this much later than it was due: the clock's own
// thread did not run meanwhile, and neither did its watch.
bool PlayerProcess::clockStalled(QElapsedTimer &since, int expectedMs) const
{
    return since.isValid() && since.elapsed() > expectedMs + std::max(m_timings.answerMs, 1000);
}

void PlayerProcess::watchProcessor()
{
    if (!m_process || childProcess::cpuMs(m_process->processId()) < 0)
        return;
    // The first window lets the stop itself finish; the ones after it count.
    m_busyFrom = -1;
    m_busyClock.start();
    m_busyTimer.start();
}

void PlayerProcess::measureProcessor()
{
    if (!m_process || !m_sounding.isEmpty()) {
        m_busyTimer.stop();
        return;
    }
    const qint64 used = childProcess::cpuMs(m_process->processId());
    const qint64 from = std::exchange(m_busyFrom, used);
    const qint64 elapsed = m_busyClock.restart();
    if (used < 0 || from < 0 || elapsed <= 0)
        return;
    if ((used - from) * 100 <= qint64(m_timings.busyPercent) * elapsed)
        return;
    if (alarmOrHandOverPending()) {
        killToRestart(QStringLiteral("keeps the processor busy with nothing to play"));
        return;
    }
    warn(QStringLiteral("the melody player keeps the processor busy with nothing to play; it is ended"));
    m_life = Life::Leaving;
    m_prepared.clear();
    m_process->kill();
}

void PlayerProcess::endIdlePlayer()
{
    if (!m_process || alarmOrHandOverPending() || !m_sounding.isEmpty())
        return;
    m_life = Life::Leaving;
    m_prepared.clear();
    m_pingTimer.stop();
    m_busyTimer.stop();
    m_process->closeWriteChannel();
    QTimer::singleShot(2000, m_process, &QProcess::kill);
}

// A player held in the kernel may never end: the next one does not wait for it.
void PlayerProcess::killToRestart(const QString &why)
{
    warn(QStringLiteral("the melody player %1; it is ended%2")
             .arg(why, alarmOrHandOverPending() ? QStringLiteral(" and started again") : QString()));
    readWarnings(true);
    const QString cause = m_sounding;
    forsake();
    afterEnding(cause, QString());
}

// The player is killed and let go of at once: whatever holds it, nothing
// of it comes back, and its pipes are closed.
void PlayerProcess::forsake()
{
    QProcess *process = std::exchange(m_process, nullptr);
    m_life = Life::None;
    m_sounding.clear();
    m_prepared.clear();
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

void PlayerProcess::awaitHearing(const QString &path, bool repeats, Hearing hearing)
{
    m_judged = path;
    m_judgedRepeats = repeats;
    m_judgedTone = hearing == Hearing::ToneAwaited;
    m_hearing = hearing;
    m_heardTimer.stop();
    startHeardDeadline();
}

// From the hand-over to a player that is ready: starting one is not the
// melody's fault, and a player that does not start is watched for that.
void PlayerProcess::startHeardDeadline()
{
    if (m_life != Life::Ready || m_heardTimer.isActive())
        return;
    if (m_hearing != Hearing::Awaited && m_hearing != Hearing::ToneAwaited)
        return;
    m_heardClock.start();
    m_heardTimer.start(m_timings.heardMs);
}

void PlayerProcess::heard(const QString &path)
{
    if (path != m_judged || m_hearing == Hearing::Nothing || m_hearing == Hearing::Heard)
        return;
    const bool back = m_hearing == Hearing::Unheard;
    m_hearing = Hearing::Heard;
    m_heardTimer.stop();
    updateBell();
    // A melody that went to no output goes on where it is; the player says so.
    if (!back || !m_judgedTone)
        return;
    warn(QStringLiteral("the sound output answers again; the fallback tone for %1 is heard").arg(fileNames::quoted(path)));
    // The output was at fault, not the melody: the alarm goes on with it,
    // from its start (the player would take it for the same again).
    if (m_judgedRepeats && path == m_alarm && path != playerProtocol::toneOnly()) {
        send(playerProtocol::line("stop"));
        m_hearing = Hearing::Nothing;
        sendPlay(path, true);
    }
}

void PlayerProcess::notHeardInTime()
{
    if (clockStalled(m_heardClock, m_timings.heardMs)) {
        m_heardClock.start();
        m_heardTimer.start(m_timings.heardMs);
        return;
    }
    const QString path = m_judged;
    if (m_hearing == Hearing::Awaited) {
        m_unheard.insert(path);
        warn(QStringLiteral("%1 was not heard within %2 s; the melody player is ended, and a new one sounds the "
                            "fallback tone in its place")
                 .arg(fileNames::quoted(path))
                 .arg(m_timings.heardMs / 1000.0));
        forsake();
        // The alarm under a chime matters more than the chime.
        const bool chimeOverAlarm = !m_judgedRepeats && !m_alarm.isEmpty() && m_alarm != path;
        const QString next = chimeOverAlarm ? m_alarm : path;
        const bool repeats = chimeOverAlarm || m_judgedRepeats;
        m_hearing = Hearing::Nothing;
        if (ensureRunning())
            sendPlay(next, repeats, true);
        return;
    }
    if (m_hearing == Hearing::ToneAwaited) {
        m_hearing = Hearing::Unheard;
        // Then the output was the fault, not the melody: it is tried again next time.
        m_unheard.remove(path);
        warn(QStringLiteral("the fallback tone for %1 is not heard either: the sound output does not answer; %2")
                 .arg(fileNames::quoted(path),
                      m_judgedRepeats ? QStringLiteral("the alarm rings the display's bell and sounds once it answers")
                                      : QStringLiteral("the chime is not heard")));
        emit outputUnheard();
        updateBell();
    }
}

// No server and no device: neither the melody nor the tone of a new player
// can be heard, so the fault is shown at once; the player sounds what it
// plays once an output comes.
void PlayerProcess::noOutput()
{
    if (m_hearing != Hearing::Awaited && m_hearing != Hearing::ToneAwaited)
        return;
    m_heardTimer.stop();
    m_hearing = Hearing::Unheard;
    warn(QStringLiteral("there is no sound output for %1; %2")
             .arg(m_judgedTone ? QStringLiteral("the fallback tone") : fileNames::quoted(m_judged),
                  m_judgedRepeats ? QStringLiteral("the alarm rings the display's bell and sounds once one answers")
                                  : QStringLiteral("the chime is not heard")));
    emit outputUnheard();
    updateBell();
}

void PlayerProcess::updateBell()
{
    const bool unheard = m_hearing == Hearing::Unheard && m_judgedRepeats;
    const bool ring = !m_alarm.isEmpty() && (unheard || (m_life != Life::Ready && m_failedStarts > 0));
    if (ring && !m_bellTimer.isActive()) {
        QApplication::beep();
        m_bellTimer.start();
    } else if (!ring) {
        m_bellTimer.stop();
    }
}

bool PlayerProcess::alarmOrHandOverPending() const
{
    return !m_alarm.isEmpty() || m_sendTimer.isActive();
}
