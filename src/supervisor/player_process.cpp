#include "supervisor/player_process.h"

#include "platform/file_names.h"
#include "sound/player_protocol.h"
#include "supervisor/supervisor_lines.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

using playerProtocol::Want;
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
        if (!std::exchange(m_want.ready, {}).isEmpty() && m_process) {
            sendWant();
            watchProcessor();
        }
        return;
    }
    keepRunning();
    // While something sounds, the player's one pipeline is taken; the melody
    // is made ready once it has stopped.
    if (melody == m_want.ready || !m_process || !m_sounding.isEmpty() || m_want.sound != Want::Sound::None
        || alarmOrHandOverPending())
        return;
    m_want.ready = melody;
    // Decoding up to the first sound is work: an idle player that does it
    // is not busy with nothing, until it says the melody is ready.
    m_busyTimer.stop();
    sendWant();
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
    if (m_want.sound == Want::Sound::None)
        return;
    m_want.repeats = enabled;
    sendWant();
}

void PlayerProcess::StopMelody()
{
    m_sendTimer.stop();
    m_handed.clear();
    // Nothing sounds, and nothing is made ready.
    m_want = Want();
    m_alarm.clear();
    hear(supervisor::HearingEvent::Stopped);
    m_judged.clear();
    m_heardTimer.stop();
    updateBell();
    if (!m_process)
        return;
    sendWant();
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
    const bool unheard = m_unheard.contains(path);
    const bool tone = unheard || m_endings.value(path) >= 2 || path == playerProtocol::toneOnly();
    // The same melody again (the watch hands it on each tick of its second)
    // goes on, and is judged from its first hand-over.
    if (path != m_judged || m_hearing == Hearing::Nothing) {
        if (unheard && !saidWhy)
            warn(QStringLiteral("%1 was not heard earlier; the fallback tone sounds in its place").arg(fileNames::quoted(path)));
        awaitHearing(path, repeats, tone);
    } else {
        m_judgedRepeats = m_judgedRepeats || repeats;
    }
    const Want::Sound sound = tone ? Want::Sound::Tone : Want::Sound::Melody;
    // A chime of the melody that rings as an alarm leaves it ringing.
    const bool same = m_want.sound == sound && m_want.path == path;
    m_want.repeats = repeats || (same && m_want.repeats);
    m_want.sound = sound;
    m_want.path = path;
    // The play goes on from what was made ready, or takes its place.
    m_want.ready.clear();
    sendWant();
}

void PlayerProcess::sendWant(bool anew)
{
    if (!m_process || m_life != Life::Ready || (!anew && m_want.sameAs(m_told)))
        return;
    m_want.generation = ++m_generation;
    if (anew || m_want.sound != m_told.sound || m_want.path != m_told.path)
        m_soundGeneration = m_want.generation;
    m_told = m_want;
    send(playerProtocol::line(m_want));
}

void PlayerProcess::send(const QByteArray &line)
{
    if (m_process && m_life != Life::Leaving)
        m_process->write(line);
}

void PlayerProcess::live(supervisor::LifeEvent event)
{
    m_life = supervisor::next(m_life, event);
}

void PlayerProcess::hear(supervisor::HearingEvent event)
{
    m_hearing = supervisor::next(m_hearing, event);
}

bool PlayerProcess::alarmOrHandOverPending() const
{
    return !m_alarm.isEmpty() || m_sendTimer.isActive();
}
