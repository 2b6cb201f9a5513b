#include "app/single_instance.h"

#include <QDebug>
#include <QLocalServer>
#include <QLocalSocket>

namespace {

const QByteArray comeForward = QByteArrayLiteral("come-forward\n");

// Generous for a local socket: a running instance takes the request at its
// next turn of the event loop.
constexpr int waitMs = 2000;

} // namespace

SingleInstance::SingleInstance(QString name, QObject *parent) : QObject(parent), m_name(std::move(name)) {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::handOverToRunning()
{
    if (askRunning())
        return true;
    if (listen())
        return false;
    // Nobody answered, yet the name is taken: either another start took it
    // just now, or a killed instance left its socket behind.
    if (askRunning())
        return true;
    QLocalServer::removeServer(m_name);
    if (!listen())
        qWarning().noquote() << QStringLiteral("tikalon: cannot answer later starts as %1: %2")
                                    .arg(m_name, m_server->errorString());
    return false;
}

bool SingleInstance::isListening() const
{
    return m_server && m_server->isListening();
}

bool SingleInstance::askRunning()
{
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(waitMs))
        return false;
    // Whatever happens from here on, an instance runs: one that does not
    // answer is busy, and its name is not to be taken from it.
    socket.write(comeForward);
    socket.flush();
    // The answer says the request was read, so nothing is lost when this
    // process ends right away.
    socket.waitForReadyRead(waitMs);
    socket.disconnectFromServer();
    return true;
}

bool SingleInstance::listen()
{
    if (!m_server) {
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::readRequests);
    }
    return m_server->listen(m_name);
}

void SingleInstance::readRequests()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        const auto read = [this, socket] {
            while (socket->canReadLine()) {
                if (socket->readLine() == comeForward) {
                    socket->write("ok\n");
                    socket->flush();
                    emit comeForwardRequested();
                }
            }
        };
        connect(socket, &QLocalSocket::readyRead, this, read);
        read();
        if (socket->state() == QLocalSocket::UnconnectedState)
            socket->deleteLater();
    }
}
