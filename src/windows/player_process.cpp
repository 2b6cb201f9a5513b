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
    m_lingerTimer.callOnTimeout(this, &PlayerProcess::letGo);
    m_bellTimer.setInterval(m_timings.bellMs);
    m_bellTimer.callOnTimeout(this, [] { QApplication::beep(); });
}

PlayerProcess::~PlayerProcess()
{
    if (!m_process)
        return;
    m_process->disconnect(this);
    // Nothing of the player is worth waiting for.
    m_process->kill();
    m_process->waitForFinished(1000);
    delete m_process;
}

QString PlayerProcess::installedPlayer()
{
    const QDir folder(QCoreApplication::applicationDirPath());
    const QString beside = folder.filePath(QStringLiteral("tikalon-player"));
    if (QFileInfo::exists(beside))
        return beside;
    return QDir::cleanPath(folder.filePath(QStringLiteral(TIKALON_MODULE_FROM_BIN "/tikalon-player")));
}

void PlayerProcess::start()
{
    ensureRunning();
}

void PlayerProcess::keep()
{
    if (ensureRunning() && m_sounding.isEmpty() && !wanted())
        m_lingerTimer.start(m_timings.lingerMs);
}

void PlayerProcess::prepare(const QString &melody)
{
    if (melody.isEmpty()) {
        // The melody just handed over goes on from what was made ready.
        if (wanted())
            return;
        if (!std::exchange(m_prepared, {}).isEmpty() && m_process) {
            send(playerProtocol::line("unprepare"));
            watchProcessor();
        }
        return;
    }
    keep();
    // While something sounds, the player's one pipeline is taken; the melody
    // is made ready once it has stopped.
    if (melody == m_prepared || !m_process || !m_sounding.isEmpty() || wanted())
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
    send(playerProtocol::line("repeat", enabled ? 1 : 0));
}

void PlayerProcess::StopMelody()
{
    m_sendTimer.stop();
    m_handed.clear();
    // The player undoes what it made ready too.
    m_prepared.clear();
    m_alarm.clear();
    updateBell();
    if (!m_process)
        return;
    send(playerProtocol::line("stop"));
    watchProcessor();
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

// A melody that crashed the player twice goes straight to the tone.
void PlayerProcess::sendPlay(const QString &path, bool repeats)
{
    // The play goes on from what was made ready, or takes its place.
    m_prepared.clear();
    const char *word = m_endings.value(path) >= 2 ? "tone" : "play";
    send(playerProtocol::line(word, path, repeats ? 1 : 0));
}

void PlayerProcess::send(const QByteArray &line)
{
    if (m_process && !m_lettingGo)
        m_process->write(line);
}

bool PlayerProcess::ensureRunning()
{
    if (m_process && m_lettingGo) {
        // The one on its way out ends on its own.
        QProcess *leaving = std::exchange(m_process, nullptr);
        leaving->disconnect(this);
        connect(leaving, &QProcess::finished, leaving, &QObject::deleteLater);
        m_lettingGo = false;
    }
    if (m_process)
        return true;
    m_process = new QProcess(this);
    m_ready = false;
    m_endedByClock = false;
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
            m_ready = true;
            m_failedStarts = 0;
            m_sinceAnswer.restart();
            updateBell();
            if (!wanted())
                m_lingerTimer.start(std::exchange(m_firstReady, false) ? m_timings.firstLingerMs : m_timings.lingerMs);
        } else if (message.word == "idle") {
            m_sounding.clear();
            watchProcessor();
            if (!wanted())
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
    const bool wasReady = std::exchange(m_ready, false);
    const QString cause = std::exchange(m_sounding, {});
    m_prepared.clear();
    if (std::exchange(m_lettingGo, false))
        return;
    if (!wasReady && !m_endedByClock) {
        cannotStart(QStringLiteral("it ended at once, %1").arg(howItEnded(exitCode, status)));
        return;
    }
    // A crash while a melody decodes is laid at its door; a held player is not.
    if (!cause.isEmpty() && !m_endedByClock)
        ++m_endings[cause];
    if (m_sinceEnding.isValid() && m_sinceEnding.elapsed() < 60000)
        ++m_recentEndings;
    else
        m_recentEndings = 1;
    m_sinceEnding.restart();
    if (!m_endedByClock) {
        warn(QStringLiteral("the melody player ended (%1)%2")
                 .arg(howItEnded(exitCode, status),
                      cause.isEmpty() ? QString() : QStringLiteral(" while %1 sounded").arg(fileNames::quoted(cause))));
    }
    if (m_recentEndings > mostEndings) {
        cannotStart(QStringLiteral("it ended %1 times within a minute").arg(m_recentEndings));
        return;
    }
    resume(cause);
}

void PlayerProcess::failedToStart()
{
    QProcess *process = std::exchange(m_process, nullptr);
    if (!process)
        return;
    process->disconnect(this);
    process->deleteLater();
    m_pingTimer.stop();
    cannotStart(process->errorString());
}

void PlayerProcess::resume(const QString &cause)
{
    // An alarm comes back; a chime that was cut off is heard once more.
    const bool alarm = !m_alarm.isEmpty();
    const QString path = alarm ? m_alarm : cause;
    if (path.isEmpty() || !ensureRunning())
        return;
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
    if (m_failedStarts == 1 && wanted()) {
        resume({});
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
    // Before its first word the player is only starting: it is given longer.
    const int bound = m_ready ? m_timings.answerMs : 10 * m_timings.answerMs;
    if (m_sinceAnswer.elapsed() > bound) {
        end(m_ready ? QStringLiteral("stopped answering") : QStringLiteral("did not start"));
        return;
    }
    if (m_ready)
        send(playerProtocol::line("ping", ++m_ping));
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
    if (wanted()) {
        end(QStringLiteral("keeps the processor busy with nothing to play"));
        return;
    }
    warn(QStringLiteral("the melody player keeps the processor busy with nothing to play; it is ended"));
    m_lettingGo = true;
    m_prepared.clear();
    m_process->kill();
}

void PlayerProcess::letGo()
{
    if (!m_process || wanted() || !m_sounding.isEmpty())
        return;
    m_lettingGo = true;
    m_prepared.clear();
    m_pingTimer.stop();
    m_busyTimer.stop();
    m_process->closeWriteChannel();
    QTimer::singleShot(2000, m_process, &QProcess::kill);
}

void PlayerProcess::end(const QString &why)
{
    warn(QStringLiteral("the melody player %1; it is ended%2").arg(why, wanted() ? QStringLiteral(" and started again") : QString()));
    m_endedByClock = true;
    m_process->kill();
}

void PlayerProcess::updateBell()
{
    const bool ring = !m_alarm.isEmpty() && !m_ready && m_failedStarts > 0;
    if (ring && !m_bellTimer.isActive()) {
        QApplication::beep();
        m_bellTimer.start();
    } else if (!ring) {
        m_bellTimer.stop();
    }
}

bool PlayerProcess::wanted() const
{
    return !m_alarm.isEmpty() || m_sendTimer.isActive();
}
