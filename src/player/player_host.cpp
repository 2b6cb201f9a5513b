#include "player_host.h"

#include "channel_lines.h"
#include "engine/gst_media_player.h"
#include "sound/player_protocol.h"

#include <cstdio>
#include <thread>

using playerProtocol::Actual;
using playerProtocol::Want;

PlayerHost::PlayerHost(GstMediaPlayer &player, int in, int out) : m_player(player), m_in(in)
{
    m_out.open(out, QIODevice::WriteOnly | QIODevice::Unbuffered);
    connect(&m_player, &GstMediaPlayer::nowPlaying, this, [this](GstMediaPlayer::State state, const QString &path) {
        Actual actual = m_actual;
        actual.sound = state == GstMediaPlayer::State::Melody         ? Actual::Sound::Melody
                       : state == GstMediaPlayer::State::FallbackTone ? Actual::Sound::Fallback
                                                                      : Actual::Sound::Idle;
        actual.path = actual.sound == Actual::Sound::Idle ? QString() : path;
        actual.heard = Actual::Heard::No;
        // What plays has taken the pipeline from what was made ready.
        actual.ready.clear();
        // A chime that ended is no longer wanted of this player.
        if (actual.sound == Actual::Sound::Idle)
            m_handed = Want();
        report(actual);
    });
    connect(&m_player, &GstMediaPlayer::prepared, this, [this](const QString &path) {
        Actual actual = m_actual;
        actual.ready = path;
        report(actual);
    });
    connect(&m_player, &GstMediaPlayer::heard, this, [this](const QString &path) {
        if (path != m_actual.path)
            return;
        Actual actual = m_actual;
        actual.heard = Actual::Heard::Yes;
        report(actual);
    });
    connect(&m_player, &GstMediaPlayer::noOutput, this, [this] {
        Actual actual = m_actual;
        actual.heard = Actual::Heard::NoOutput;
        report(actual);
    });
}

void PlayerHost::listen()
{
    send(playerProtocol::line("ready", playerProtocol::version));
    // Blocking reads, which nothing can interrupt: the thread ends with
    // the channel.
    std::thread([this] {
        const auto pass = [this](QByteArray line) {
            const std::lock_guard lock(m_mutex);
            m_lines.push_back(std::move(line));
            if (!std::exchange(m_woken, true))
                QMetaObject::invokeMethod(this, &PlayerHost::drain, Qt::QueuedConnection);
        };
        channelLines::read(m_in, pass);
        // The channel's end, as an empty line.
        pass(QByteArray());
    }).detach();
}

void PlayerHost::drain()
{
    std::deque<QByteArray> lines;
    {
        const std::lock_guard lock(m_mutex);
        // Cleared under the same lock as the swap, so a line pushed afterwards queues a new drain.
        m_woken = false;
        lines.swap(m_lines);
    }
    for (const QByteArray &line : lines) {
        if (line.isEmpty()) {
            emit closed();
            return;
        }
        handle(line);
    }
}

void PlayerHost::handle(const QByteArray &line)
{
    const playerProtocol::Message message = playerProtocol::parse(line);
    if (message.word == "want")
        apply(message.want);
    else if (message.word == "ping")
        send(playerProtocol::line("pong", message.number));
    else
        std::fprintf(stderr, "tikalon-player: a line from the clock is not understood\n");
}

// The player's calls that take it from what it was last handed to what is
// wanted now. The same sound again goes on, if it still sounds (a chime
// ends, and an alarm comes back after the chime over it).
void PlayerHost::apply(const Want &want)
{
    m_generation = want.generation;
    const bool sameSound = want.sound == m_handed.sound && want.path == m_handed.path
                           && (m_actual.sound == Actual::Sound::Idle || m_actual.path == want.path);
    if (want.sound == Want::Sound::None) {
        if (m_handed.sound != Want::Sound::None || m_actual.sound != Actual::Sound::Idle)
            m_player.StopMelody();
        m_handed = Want();
    } else if (!sameSound || want.repeats != m_handed.repeats) {
        // The tone in a melody's place, or the melody back from its tone:
        // the player would take the same path for the same play.
        if (!sameSound && want.path == m_handed.path && m_handed.sound != Want::Sound::None)
            m_player.StopMelody();
        if (!sameSound) {
            if (want.sound == Want::Sound::Tone)
                m_player.PlayFallbackTone(want.path, want.path == playerProtocol::toneOnly()
                                                         ? QStringLiteral("no melody is chosen")
                                                         : QStringLiteral("the clock asks for the fallback tone"));
            else
                m_player.SetMelodyFile(want.path);
        }
        m_player.EnablePlayer(want.repeats);
        m_handed = want;
        m_handed.ready.clear();
    }
    // Made ready only while nothing sounds or is handed; the player refuses
    // it otherwise, and a play goes on from what was made ready.
    if (want.sound == Want::Sound::None && want.ready != m_ready) {
        m_ready = want.ready;
        if (m_ready.isEmpty())
            m_player.Unprepare();
        else
            m_player.Prepare(m_ready);
        if (m_ready.isEmpty() && !m_actual.ready.isEmpty()) {
            Actual actual = m_actual;
            actual.ready.clear();
            report(actual);
        }
    } else if (want.sound != Want::Sound::None) {
        m_ready.clear();
    }
}

void PlayerHost::report(const Actual &actual)
{
    Actual stamped = actual;
    stamped.generation = m_generation;
    if (stamped == m_actual)
        return;
    m_actual = stamped;
    send(playerProtocol::line(m_actual));
}

void PlayerHost::send(const QByteArray &line)
{
    m_out.write(line);
}
