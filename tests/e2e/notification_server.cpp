// A notification server of the end-to-end tests' own: it owns
// org.freedesktop.Notifications on the session bus it is given, writes one
// line per call to standard output, with the real time it came, and emits
// ActionInvoked when the test asks (InvokeAction on /test), as a user
// choosing the action on the desktop would. With --no-actions it says it
// has no actions, as some servers do.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <cstdio>

namespace {

// Serves two objects over one session bus connection. The first answers notification calls under
// this path and logs each one; the second, at /test, turns a call into the signal that a desktop
// sends when a user picks an action. The objects share no state: the first keeps its last id and
// its actions setting, and the second passes on what it is given. A "ready" line is logged once
// both objects and the service name are registered, so whoever waits for it can call at once.
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");

void report(const QString &line)
{
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    // Splits the milliseconds into seconds and a three-digit rest: 12005 prints as 12.005. Without
    // the zero padding it would read 12.5.
    std::printf("%lld.%03lld %s\n", ms / 1000, ms % 1000, qPrintable(line));
    // Standard output to a pipe or file is buffered in blocks, so without the flush a reader would
    // get the lines late, and a kill would lose them.
    std::fflush(stdout);
}

QString hint(const QVariantMap &hints, const QString &name)
{
    // A missing hint is logged as "-", which keeps it apart from one that is present.
    if (!hints.contains(name))
        return QStringLiteral("-");
    const QVariant value = hints.value(name);
    // Qt leaves a D-Bus structure it has no type for as a QDBusArgument. Such a value, like image
    // data, is logged as being there but not unpacked.
    if (value.userType() == qMetaTypeId<QDBusArgument>())
        return QStringLiteral("(struct)");
    if (value.userType() == QMetaType::UChar)
        return QString::number(value.value<uchar>());
    return value.toString();
}

class Notifications final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    explicit Notifications(bool actions) : m_actions(actions) {}

public slots:
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int expireTimeout)
    {
        // A replaced notification keeps its id and leaves the counter alone. Calls with 0, 0 and 1
        // return 1, 2 and 1, and the next new one gets 3.
        const uint id = replacesId != 0 ? replacesId : ++m_lastId;
        report(QStringLiteral("Notify id=%1 replaces=%2 app=%3 icon=%4 summary=%5 body=%6 actions=%7 "
                              "urgency=%8 image=%9 timeout=%10")
                   .arg(id)
                   .arg(replacesId)
                   .arg(appName, appIcon, summary, body.isEmpty() ? QStringLiteral("-") : body,
                        actions.join(u'|'), hint(hints, QStringLiteral("urgency")),
                        hint(hints, QStringLiteral("image-data")))
                   .arg(expireTimeout));
        return id;
    }

    void CloseNotification(uint id)
    {
        report(QStringLiteral("CloseNotification id=%1").arg(id));
        QDBusMessage closed = QDBusMessage::createSignal(path, interface, QStringLiteral("NotificationClosed"));
        // The signal carries two unsigned numbers, the id and the reason; 3 is the specification's
        // reason for a notification closed by this call. The id is not looked up, so one that was
        // not handed out is answered too.
        closed << id << uint(3);
        QDBusConnection::sessionBus().send(closed);
    }

    QStringList GetCapabilities()
    {
        report(QStringLiteral("GetCapabilities"));
        if (!m_actions)
            return {QStringLiteral("body")};
        return {QStringLiteral("actions"), QStringLiteral("body")};
    }

    // Qt sends the return value as the first output and the reference parameters after it, so
    // their order is part of the D-Bus signature.
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion)
    {
        vendor = QStringLiteral("tikalon-tests");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("tikalon-test-server");
    }

private:
    bool m_actions;
    uint m_lastId = 0;
};

class TestControl final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "io.github.tikalon.TestServer")

public slots:
    void InvokeAction(uint id, const QString &action)
    {
        report(QStringLiteral("InvokeAction id=%1 action=%2").arg(id).arg(action));
        // The signal is sent from the notification path and interface, not from /test, because
        // that is where clients listen. Neither id nor action is compared with earlier Notify
        // calls.
        QDBusMessage invoked = QDBusMessage::createSignal(path, interface, QStringLiteral("ActionInvoked"));
        invoked << id << action;
        QDBusConnection::sessionBus().send(invoked);
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    Notifications notifications(!QCoreApplication::arguments().contains(QStringLiteral("--no-actions")));
    TestControl control;
    // The name is claimed last, so a client that sees it finds the objects in place. If a step
    // fails, for instance because the name has another owner, the program ends with 1 and does not
    // log "ready".
    if (!bus.isConnected() || !bus.registerObject(path, &notifications, QDBusConnection::ExportAllSlots)
        || !bus.registerObject(QStringLiteral("/test"), &control, QDBusConnection::ExportAllSlots)
        || !bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
        std::fprintf(stderr, "notification server: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    report(QStringLiteral("ready"));
    return application.exec();
}

#include "notification_server.moc"
