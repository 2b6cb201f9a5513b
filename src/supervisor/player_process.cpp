#include "supervisor/player_process.h"

#include "platform/file_names.h"
#include "sound/player_protocol.h"
#include "supervisor/supervisor_lines.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

using supervisorLines::warn;


PlayerProcess::PlayerProcess(Bell bell, QString program, QStringList arguments, Timings timings)
    : m_bell(std::move(bell)), m_program(std::move(program)), m_arguments(std::move(arguments)), m_timings(timings)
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
    m_bellTimer.callOnTimeout(this, [this] { m_bell(); });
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

bool PlayerProcess::alarmOrHandOverPending() const
{
    return !m_alarm.isEmpty() || m_sendTimer.isActive();
}
