#pragma once

#include "platform/platform.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <vector>

class QDBusServer;
class ApplicationInterface;

// One running clock for each user session, the freedesktop way: the first
// start owns the application's name on the session bus and answers there as
// org.freedesktop.Application; a later start calls its Activate with the
// launcher's activation token and goes away. Without a session bus the same
// interface answers on a socket in a folder that only this user can reach.
class SingleInstance final : public QObject
{
    Q_OBJECT

public:
    // appId names the application on the bus (and its object path); bus is
    // the session bus, or a disconnected one when there is none; then
    // peerSocket is where to answer, or empty when there is no such place.
    SingleInstance(QString appId, QDBusConnection bus, QString peerSocket, QObject *parent = nullptr);
    ~SingleInstance() override;
    Q_DISABLE_COPY_MOVE(SingleInstance)

    // The session bus of this start and, without it, this user's socket; a
    // line on stderr says when neither can be had.
    static QString sessionSocket(const QDBusConnection &bus);

    // Asks the clock that answers to come forward, handing it this start's
    // activation; true when one runs. Otherwise this instance answers from
    // now on, so that later starts reach it, and false is returned. A
    // socket left behind by a clock that was killed is taken over; a name or
    // a socket held by another user is never taken for a running clock.
    bool handOverToRunning(const platform::Activation &activation);

    // Whether this instance answers later starts.
    bool isAnswering() const;

signals:
    // A later start asked this instance to come forward.
    void activated(const platform::Activation &activation);

private:
    friend class ApplicationInterface;

    bool handOverOnBus(const platform::Activation &activation);
    bool handOverToPeer(const platform::Activation &activation);
    bool askPeer(const platform::Activation &activation);
    void answerPeer(const QDBusConnection &peer);

    QString m_appId;
    QString m_path;
    QDBusConnection m_bus;
    QString m_peerSocket;
    ApplicationInterface *m_interface;
    QDBusServer *m_server = nullptr;
    std::vector<QDBusConnection> m_peers;
    bool m_onBus = false;
};
