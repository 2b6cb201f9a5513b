#include "player_host.h"

#include "engine/gst_media_player.h"
#include "sound/player_protocol.h"


#include <cstdio>
#include <thread>

PlayerHost::PlayerHost(GstMediaPlayer &player, int in, int out) : m_player(player), m_in(in)
{
    m_out.open(out, QIODevice::WriteOnly | QIODevice::Unbuffered);
    connect(&m_player, &GstMediaPlayer::nowPlaying, this, [this](GstMediaPlayer::State state, const QString &path) {
        switch (state) {
        case GstMediaPlayer::State::Idle:
            send(playerProtocol::line("idle"));
            break;
        case GstMediaPlayer::State::Melody:
            send(playerProtocol::line("melody", path));
            break;
        case GstMediaPlayer::State::FallbackTone:
            send(playerProtocol::line("fallback", path));
            break;
        }
    });
    connect(&m_player, &GstMediaPlayer::prepared, this,
            [this](const QString &path) { send(playerProtocol::line("prepared", path)); });
    connect(&m_player, &GstMediaPlayer::heard, this,
            [this](const QString &path) { send(playerProtocol::line("heard", path)); });
    connect(&m_player, &GstMediaPlayer::noOutput, this, [this] { send(playerProtocol::line("nooutput")); });
}

void PlayerHost::listen()
{
    send(playerProtocol::line("ready", playerProtocol::version));
    // Blocking reads, which nothing can interrupt: the thread ends with
    // the channel.
    std::thread([this] {
        QFile in;
        const bool open = in.open(m_in, QIODevice::ReadOnly);
        for (QByteArray line; ; ) {
            line = open ? in.readLine() : QByteArray();
            const std::lock_guard lock(m_mutex);
            m_lines.push_back(line);
            if (!std::exchange(m_woken, true))
                QMetaObject::invokeMethod(this, &PlayerHost::drain, Qt::QueuedConnection);
            if (line.isEmpty())
                return;
        }
    }).detach();
}

void PlayerHost::drain()
{
    std::deque<QByteArray> lines;
    {
        const std::lock_guard lock(m_mutex);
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
    if (message.word == "play") {
        m_player.SetMelodyFile(message.path);
        if (message.number == 1)
            m_player.EnablePlayer(true);
    } else if (message.word == "tone") {
        m_player.PlayFallbackTone(message.path, message.path == playerProtocol::toneOnly()
                                                    ? QStringLiteral("no melody is chosen")
                                                    : QStringLiteral("the clock asks for the fallback tone"));
        if (message.number == 1)
            m_player.EnablePlayer(true);
    } else if (message.word == "repeat") {
        m_player.EnablePlayer(message.number == 1);
    } else if (message.word == "stop") {
        m_player.StopMelody();
    } else if (message.word == "prepare") {
        m_player.Prepare(message.path);
    } else if (message.word == "unprepare") {
        m_player.Unprepare();
    } else if (message.word == "ping") {
        send(playerProtocol::line("pong", message.number));
    } else {
        std::fprintf(stderr, "tikalon-player: a line from the clock is not understood\n");
    }
}

void PlayerHost::send(const QByteArray &line)
{
    m_out.write(line);
}
