#pragma once

#include <QByteArray>
#include <QFile>
#include <QObject>

#include "sound/player_protocol.h"

#include <deque>
#include <mutex>

class GstMediaPlayer;

// The player process's side of the channel to the clock: reads the clock's
// lines on a thread of its own, so that the player's thread only ever
// handles whole lines, and answers on the other descriptor. The player ends
// when the clock closes the channel.
class PlayerHost final : public QObject
{
    Q_OBJECT

public:
    // in, out: the channel's descriptors (the standard input, the kept
    // standard output).
    PlayerHost(GstMediaPlayer &player, int in, int out);
    Q_DISABLE_COPY_MOVE(PlayerHost)

    // Says "ready" and starts reading. The reading thread lives until the
    // channel closes: the host must outlive it.
    void listen();

signals:
    // The clock closed the channel.
    void closed();

private:
    void drain();
    void handle(const QByteArray &line);
    void apply(const playerProtocol::Want &want);
    // Said to the clock when it changes, as of the last want.
    void report(const playerProtocol::Actual &actual);
    void send(const QByteArray &line);

    GstMediaPlayer &m_player;
    const int m_in;
    QFile m_out;
    // From the reading thread to the player's, in order; a line past the
    // channel's end is an empty one.
    std::mutex m_mutex;
    std::deque<QByteArray> m_lines;
    bool m_woken = false;

    // The last want's number; what the player was handed of it, and what
    // it was told to make ready.
    qint64 m_generation = 0;
    playerProtocol::Want m_handed;
    QString m_ready;
    // What the clock was last told.
    playerProtocol::Actual m_actual;
};
