#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>

// Watches for the sound server's socket, so that a play waiting for a
// server that went away starts as soon as a new one listens, with nothing
// polled meanwhile. The socket is where libpulse looks first: PULSE_SERVER's
// "unix:" entry, or the runtime folder's pulse/native, where PulseAudio and
// PipeWire's pulse server both listen.
class ServerWatch final : public QObject
{
    Q_OBJECT

public:
    ServerWatch();
    Q_DISABLE_COPY_MOVE(ServerWatch)

    // From now on, every change where the socket lives is looked at.
    void arm();
    void disarm();
    // Something accepts a connection on the socket: a server listens, or
    // one held answers later. Cheap: no libpulse, no protocol.
    bool listens() const;
    // A change was seen where nothing listened yet: the socket is looked
    // at again for a while.
    bool looksAgain() const;

signals:
    // Something changed where the socket lives, and the socket now listens.
    void listening();

private:
    void changed();
    void recheck();
    void watchNearest();

    const QString m_socket;
    QFileSystemWatcher m_watcher;
    bool m_armed = false;
    // A server makes its socket before it listens on it: after a change,
    // the new socket is looked at again a few times, briefly.
    QTimer m_recheck;
    int m_rechecks = 0;
};
