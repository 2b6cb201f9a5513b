#include "app/single_instance.h"

#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusServer>
#include <QFile>
#include <QLockFile>
#include <QVariantMap>

#include <cctype>
#include <cstring>

#include <cstdio>

namespace {

const QString interfaceName = QStringLiteral("org.freedesktop.Application");

// Generous for a call on the local machine; a clock that is busy for longer
// still runs, and takes the call when it comes to it.
constexpr int waitMs = 2000;

// As GApplication derives it: "/io/github/tikalon/Tikalon".
QString objectPath(const QString &appId)
{
    QString path = u'/' + appId;
    path.replace(u'.', u'/');
    path.replace(u'-', u'_');
    return path;
}

// A D-Bus address for the socket at path: bytes beyond the plain ones escaped.
QString peerAddress(const QString &path)
{
    QByteArray escaped;
    for (const char c : QFile::encodeName(path)) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || std::strchr("-_/.\\*", c))
            escaped += c;
        else
            escaped += '%' + QByteArray::number(byte, 16).rightJustified(2, '0');
    }
    return QStringLiteral("unix:path=") + QString::fromLatin1(escaped);
}

// The names GApplication and GTK use for the launcher's tokens.
QVariantMap platformData(const platform::Activation &activation)
{
    QVariantMap data;
    if (!activation.token.isEmpty())
        data.insert(QStringLiteral("activation-token"), QString::fromUtf8(activation.token));
    if (!activation.startupId.isEmpty())
        data.insert(QStringLiteral("desktop-startup-id"), QString::fromUtf8(activation.startupId));
    return data;
}

void warn(const QString &line)
{
    std::fprintf(stderr, "tikalon: %s\n", qUtf8Printable(line));
}

// Anyone of this user's may call: an entry that is not a launcher's short
// string is left out with a line, so that it never reaches the display.
QByteArray launcherEntry(const QVariantMap &data, const QString &key)
{
    const auto entry = data.constFind(key);
    if (entry == data.cend())
        return {};
    if (entry->metaType() != QMetaType::fromType<QString>()) {
        warn(QStringLiteral("a later start's \"%1\" is not a string: ignored").arg(key));
        return {};
    }
    const QString text = entry->toString();
    // Measured in UTF-16 units first, so that a huge one is never converted.
    if (text.size() <= platform::activationLimit) {
        QByteArray bytes = text.toUtf8();
        if (bytes.size() <= platform::activationLimit)
            return bytes;
    }
    warn(QStringLiteral("a later start's \"%1\" is longer than %2 bytes: ignored")
             .arg(key)
             .arg(platform::activationLimit));
    return {};
}

platform::Activation activationOf(const QVariantMap &data)
{
    return {launcherEntry(data, QStringLiteral("activation-token")),
            launcherEntry(data, QStringLiteral("desktop-startup-id"))};
}

} // namespace

// What a later start calls, as GApplication and KDBusService answer it.
class ApplicationInterface final : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    explicit ApplicationInterface(SingleInstance *instance) : QObject(instance), m_instance(instance) {}

public slots:
    void Activate(const QVariantMap &platformData) { emit m_instance->activated(activationOf(platformData)); }

    // The clock opens no files: it comes forward as for Activate, and the
    // files are never looked at.
    void Open(const QStringList &, const QVariantMap &platformData) { Activate(platformData); }

    // The name is not echoed back: it may be of any length.
    void ActivateAction(const QString &, const QVariantList &, const QVariantMap &)
    {
        sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("the clock has no actions"));
    }

private:
    SingleInstance *m_instance;
};

SingleInstance::SingleInstance(QString appId, QDBusConnection bus, QString peerSocket, QObject *parent)
    : QObject(parent), m_appId(std::move(appId)), m_path(objectPath(m_appId)), m_bus(std::move(bus)),
      m_peerSocket(std::move(peerSocket)), m_interface(new ApplicationInterface(this))
{
}

SingleInstance::~SingleInstance()
{
    if (m_onBus) {
        m_bus.interface()->unregisterService(m_appId);
        m_bus.unregisterObject(m_path);
    }
}

QString SingleInstance::sessionSocket(const QDBusConnection &bus)
{
    if (bus.isConnected())
        return {};
    QString problem;
    QString socket = platform::instanceSocket(&problem);
    if (socket.isEmpty())
        warn(QStringLiteral("no session bus, and no folder of this user's alone for later starts to find this "
                            "clock (%1): a later start starts another clock")
                 .arg(problem));
    return socket;
}

bool SingleInstance::handOverToRunning(const platform::Activation &activation)
{
    return m_bus.isConnected() ? handOverOnBus(activation) : handOverToPeer(activation);
}

bool SingleInstance::isAnswering() const
{
    return m_onBus || (m_server && m_server->isConnected());
}

bool SingleInstance::handOverOnBus(const platform::Activation &activation)
{
    QDBusConnectionInterface *bus = m_bus.interface();
    // Answering before owning the name, so that no call finds it unanswered.
    m_bus.registerObject(m_path, m_interface, QDBusConnection::ExportAllSlots);
    // A few turns: the owner may end between the two steps.
    for (int turn = 0; turn < 3; ++turn) {
        const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> owned = bus->registerService(
            m_appId, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
        if (owned.isValid() && owned.value() == QDBusConnectionInterface::ServiceRegistered) {
            m_onBus = true;
            return false;
        }
        const QDBusReply<QString> owner = bus->serviceOwner(m_appId);
        if (!owner.isValid())
            continue;
        // A session bus is the user's own, yet only this user's clock counts.
        const QDBusReply<uint> theirs = bus->serviceUid(owner.value());
        const QDBusReply<uint> ours = bus->serviceUid(m_bus.baseService());
        if (!theirs.isValid() || !ours.isValid())
            continue;
        if (theirs.value() != ours.value()) {
            warn(QStringLiteral("%1 is held on the session bus by user %2: this clock runs on its own")
                     .arg(m_appId)
                     .arg(theirs.value()));
            break;
        }
        // The unique name reaches exactly the owner just checked.
        QDBusMessage call = QDBusMessage::createMethodCall(owner.value(), m_path, interfaceName,
                                                           QStringLiteral("Activate"));
        call << platformData(activation);
        const QDBusMessage reply = m_bus.call(call, QDBus::Block, waitMs);
        if (reply.type() == QDBusMessage::ErrorMessage
            && (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")
                || reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")))
            continue;
        // An answer, or none yet from a clock that is busy: either way it runs.
        m_bus.unregisterObject(m_path);
        return true;
    }
    m_bus.unregisterObject(m_path);
    return false;
}

bool SingleInstance::handOverToPeer(const platform::Activation &activation)
{
    if (m_peerSocket.isEmpty())
        return false;
    // Starts meet here one at a time, so that two at once do not both answer:
    // listening replaces a socket that is there.
    QLockFile turn(m_peerSocket + QStringLiteral(".lock"));
    turn.tryLock(waitMs);
    if (askPeer(activation))
        return true;
    m_server = new QDBusServer(peerAddress(m_peerSocket), this);
    if (!m_server->isConnected()) {
        warn(QStringLiteral("cannot answer later starts at %1: %2").arg(m_peerSocket, m_server->lastError().message()));
        return false;
    }
    connect(m_server, &QDBusServer::newConnection, this, &SingleInstance::answerPeer);
    return false;
}

bool SingleInstance::askPeer(const platform::Activation &activation)
{
    const QString name = QStringLiteral("tikalon-running-clock");
    bool reached = false;
    {
        QDBusConnection peer = QDBusConnection::connectToPeer(peerAddress(m_peerSocket), name);
        // A socket that nobody listens on is what a killed clock leaves.
        reached = peer.isConnected();
        if (reached) {
            QDBusMessage call = QDBusMessage::createMethodCall(QString(), m_path, interfaceName, QStringLiteral("Activate"));
            call << platformData(activation);
            peer.call(call, QDBus::Block, waitMs);
        }
    }
    QDBusConnection::disconnectFromPeer(name);
    return reached;
}

void SingleInstance::answerPeer(const QDBusConnection &peer)
{
    std::erase_if(m_peers, [](const QDBusConnection &old) { return !old.isConnected(); });
    m_peers.push_back(peer);
    m_peers.back().registerObject(m_path, m_interface, QDBusConnection::ExportAllSlots);
}

#include "single_instance.moc"
