#pragma once

#include <QByteArray>
#include <QFile>
#include <QObject>

class GstMediaPlayer;

// The player process's side of the channel to the clock: reads the clock's
// lines on a thread of its own, so that the player's thread only ever
// handles whole lines, and answers on the kept standard output. The
// player ends when the clock closes the channel.
class PlayerHost final : public QObject
{
    Q_OBJECT

public:
    PlayerHost(GstMediaPlayer &player, int channel);
    Q_DISABLE_COPY_MOVE(PlayerHost)

    // Says "ready" and starts reading.
    void listen();

private:
    void handle(const QByteArray &line);
    void send(const QByteArray &line);

    GstMediaPlayer &m_player;
    QFile m_out;
};
