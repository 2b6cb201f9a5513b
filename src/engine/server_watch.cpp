// GIO first: its headers use "signals" as a name, which Qt's make a keyword.
#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>

#include "engine/server_watch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace {

QString serverSocket()
{
    const QString servers = qEnvironmentVariable("PULSE_SERVER");
    for (const QString &server : servers.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (server.startsWith(QLatin1String("unix:")))
            return server.mid(5);
        if (server.startsWith(QLatin1Char('/')))
            return server;
    }
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return runtime.isEmpty() ? QString() : runtime + QLatin1String("/pulse/native");
}

} // namespace

ServerWatch::ServerWatch() : m_socket(serverSocket())
{
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &ServerWatch::changed);
    m_recheck.setSingleShot(true);
    m_recheck.setInterval(50);
    m_recheck.callOnTimeout(this, &ServerWatch::recheck);
}

void ServerWatch::arm()
{
    if (m_armed || m_socket.isEmpty())
        return;
    m_armed = true;
    watchNearest();
}

void ServerWatch::disarm()
{
    m_armed = false;
    m_recheck.stop();
    if (!m_watcher.directories().isEmpty())
        m_watcher.removePaths(m_watcher.directories());
}

bool ServerWatch::listens() const
{
    if (m_socket.isEmpty())
        return false;
    GSocket *socket = g_socket_new(G_SOCKET_FAMILY_UNIX, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT, nullptr);
    if (!socket)
        return false;
    g_socket_set_blocking(socket, FALSE);
    GSocketAddress *address = g_unix_socket_address_new(QFile::encodeName(m_socket).constData());
    // A listening socket takes the connection at once, even from a server
    // that does not answer yet; a socket left by a dead one refuses it.
    GError *error = nullptr;
    const bool connected = g_socket_connect(socket, address, nullptr, &error)
                           || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_PENDING);
    g_clear_error(&error);
    g_object_unref(address);
    g_socket_close(socket, nullptr);
    g_object_unref(socket);
    return connected;
}

bool ServerWatch::looksAgain() const
{
    return m_recheck.isActive();
}

// The socket's folder, or the nearest folder above it that exists: a
// server that starts creates what is missing.
void ServerWatch::watchNearest()
{
    QString folder = QFileInfo(m_socket).absolutePath();
    while (!QFileInfo(folder).isDir() && folder != QDir::rootPath())
        folder = QFileInfo(folder).absolutePath();
    if (m_watcher.directories() == QStringList{folder})
        return;
    if (!m_watcher.directories().isEmpty())
        m_watcher.removePaths(m_watcher.directories());
    m_watcher.addPath(folder);
}

void ServerWatch::changed()
{
    if (!m_armed)
        return;
    watchNearest();
    if (listens()) {
        emit listening();
        return;
    }
    // Two seconds of looks at most, and only after a change.
    if (QFileInfo::exists(m_socket)) {
        m_rechecks = 40;
        m_recheck.start();
    }
}

void ServerWatch::recheck()
{
    if (!m_armed)
        return;
    if (listens())
        emit listening();
    else if (--m_rechecks > 0)
        m_recheck.start();
}
