#include "platform/desktop_notice.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTimer>

#include <cstdio>

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
const QString stopAction = QStringLiteral("stop");
// Where the music stops when the notice itself cannot offer it.
const QString stopElsewhere = QStringLiteral("Стоп музыка — в меню «Файл» или кнопкой маленьких часов");

// Qt would start a bus of its own (dbus-launch) when none is named; a
// desktop without one has no notifications either.
bool sessionBusNamed()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo(QDir(runtime).filePath(QStringLiteral("bus"))).exists();
}

// The program's icon as the "image-data" hint (iiibiiay), so that it shows
// even where the icon theme does not hold it.
QDBusArgument iconData()
{
    const QImage icon = QImage(QStringLiteral(":/assets/main-icon.png")).convertToFormat(QImage::Format_RGBA8888);
    QDBusArgument argument;
    argument.beginStructure();
    argument << icon.width() << icon.height() << int(icon.bytesPerLine()) << true << 8 << 4
             << QByteArray(reinterpret_cast<const char *>(icon.constBits()), int(icon.sizeInBytes()));
    argument.endStructure();
    return argument;
}

} // namespace

DesktopNotice::DesktopNotice() = default;

DesktopNotice::~DesktopNotice()
{
    // A notice left behind would offer to stop a program that is gone, or
    // tell of its faults.
    if (!m_bus)
        return;
    QList<uint> shown = m_faults;
    if (m_id != 0)
        shown << m_id;
    for (const uint id : shown)
        m_bus->send(QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("CloseNotification"))
                    << id);
}

void DesktopNotice::Show(const QString &alarmTime)
{
    m_wanted = alarmTime;
    m_changed = true;
    sync();
}

void DesktopNotice::ShowFault(const QString &title, const QString &body)
{
    if (!connectOnce())
        return;
    auto *watcher =
        new QDBusPendingCallWatcher(m_bus->asyncCall(notifyCall(0, title, body, {}, -1)), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusPendingReply<uint> reply = *call;
        if (reply.isError())
            complainOnce(reply.error().message());
        else
            m_faults << reply.value();
    });
}

void DesktopNotice::Withdraw()
{
    if (!m_wanted && m_id == 0 && !m_pending)
        return;
    m_wanted.reset();
    m_changed = true;
    sync();
}

bool DesktopNotice::connectOnce()
{
    if (m_triedBus)
        return m_bus.has_value();
    m_triedBus = true;
    if (!sessionBusNamed()) {
        complainOnce(QStringLiteral("no session bus"));
        return false;
    }
    // Qt's platform integration has connected to the session bus by now; this
    // shares that connection.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        complainOnce(bus.lastError().message());
        return false;
    }
    // No service named: Qt would ask the bus for its owner and wait for the
    // answer. The sender is checked against the server that answered instead.
    bus.connect(QString(), path, interface, QStringLiteral("ActionInvoked"), this,
                SLOT(onActionInvoked(uint, QString, QDBusMessage)));
    bus.connect(QString(), path, interface, QStringLiteral("NotificationClosed"), this,
                SLOT(onNotificationClosed(uint, uint, QDBusMessage)));
    m_bus = bus;
    auto *watcher = new QDBusPendingCallWatcher(
        bus.asyncCall(QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetCapabilities"))),
        this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &DesktopNotice::onCapabilitiesReply);
    return true;
}

void DesktopNotice::onCapabilitiesReply(QDBusPendingCallWatcher *watcher)
{
    watcher->deleteLater();
    const QDBusPendingReply<QStringList> reply = *watcher;
    // A server that cannot say offers nothing to count on.
    m_actions = !reply.isError() && reply.value().contains(QStringLiteral("actions"));
    if (m_changed)
        sync();
}

QDBusMessage DesktopNotice::notifyCall(uint replaces, const QString &summary, const QString &body,
                                       const QStringList &actions, int timeout) const
{
    const QVariantMap hints{
        {QStringLiteral("urgency"), QVariant::fromValue(uchar(2))}, // critical
        {QStringLiteral("desktop-entry"), QStringLiteral(TIKALON_APP_ID)},
        {QStringLiteral("image-data"), QVariant::fromValue(iconData())},
        {QStringLiteral("resident"), true},
    };
    QDBusMessage notify = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    notify << QStringLiteral("Тикалон") << replaces << QStringLiteral("tikalon") << summary << body << actions
           << hints << timeout;
    return notify;
}

void DesktopNotice::sync()
{
    // Both alarms due in one tick show once, with the second's time.
    if (!m_syncQueued) {
        m_syncQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_syncQueued = false;
            if (m_pending || !m_changed || !connectOnce())
                return;
            // The body depends on the answer; its reply syncs again.
            if (m_wanted && !m_actions)
                return;
            m_changed = false;
            if (!m_wanted) {
                if (m_id != 0)
                    m_bus->send(QDBusMessage::createMethodCall(service, path, interface,
                                                               QStringLiteral("CloseNotification"))
                                << m_id);
                m_id = 0;
                return;
            }
            // The action goes along all the same: a server without actions ignores it.
            const QDBusMessage notify = notifyCall(m_id, QStringLiteral("Звонок %1").arg(*m_wanted),
                                                   *m_actions ? QString() : stopElsewhere,
                                                   {stopAction, QStringLiteral("Стоп музыка")},
                                                   0); // until the music stops
            m_pending = true;
            auto *watcher = new QDBusPendingCallWatcher(m_bus->asyncCall(notify), this);
            connect(watcher, &QDBusPendingCallWatcher::finished, this, &DesktopNotice::onNotifyReply);
        });
    }
}

void DesktopNotice::onNotifyReply(QDBusPendingCallWatcher *watcher)
{
    watcher->deleteLater();
    m_pending = false;
    const QDBusPendingReply<uint> reply = *watcher;
    if (reply.isError()) {
        m_id = 0;
        complainOnce(reply.error().message());
    } else {
        m_id = reply.value();
        m_server = reply.reply().service();
    }
    // What changed while the call was out: withdrawn, or another alarm.
    if (m_changed)
        sync();
}

void DesktopNotice::onActionInvoked(uint id, const QString &action, const QDBusMessage &message)
{
    if (id == 0 || id != m_id || message.service() != m_server || action != stopAction)
        return;
    stopRequested();
}

void DesktopNotice::onNotificationClosed(uint id, uint, const QDBusMessage &message)
{
    if (id != 0 && id == m_id && message.service() == m_server)
        m_id = 0;
}

void DesktopNotice::complainOnce(const QString &why)
{
    if (m_complained)
        return;
    m_complained = true;
    std::fprintf(stderr, "tikalon: no desktop notification when an alarm rings: %s\n", qPrintable(why));
}

std::unique_ptr<AlarmNotice> platform::alarmNotice()
{
    return std::make_unique<DesktopNotice>();
}
