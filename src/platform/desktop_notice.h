#pragma once

#include "platform/alarm_notice.h"

#include <QDBusConnection>
#include <QObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class QDBusMessage;
class QDBusPendingCallWatcher;

// The alarm's notice as a freedesktop notification (org.freedesktop.
// Notifications on the session bus). Every call is asynchronous, so the
// window thread never waits on the bus or the notification server. Without
// a session bus or a server the notice is simply not seen: one line on
// standard error says so, once. A server that offers no actions (asked once,
// before the first notice) gets the way to stop the music in the body.
class DesktopNotice final : public QObject, public AlarmNotice
{
    Q_OBJECT

public:
    DesktopNotice();
    ~DesktopNotice() override;
    Q_DISABLE_COPY_MOVE(DesktopNotice)

    void Show(const QString &alarmTime) override;
    void Withdraw() override;
    void ShowFault(const QString &title, const QString &body) override;

private slots:
    void onActionInvoked(uint id, const QString &action, const QDBusMessage &message);
    void onNotificationClosed(uint id, uint reason, const QDBusMessage &message);

private:
    bool connectOnce();
    // Brings the server in line with what should be shown, one call at a time.
    void sync();
    void onNotifyReply(QDBusPendingCallWatcher *watcher);
    void onCapabilitiesReply(QDBusPendingCallWatcher *watcher);
    QDBusMessage notifyCall(uint replaces, const QString &summary, const QString &body, const QStringList &actions,
                            int timeout) const;
    void complainOnce(const QString &why);

    std::optional<QDBusConnection> m_bus;
    bool m_triedBus = false;
    bool m_complained = false;

    std::optional<QString> m_wanted; // the alarm time to show; none: withdrawn
    bool m_changed = false; // m_wanted differs from what the server was last told
    bool m_syncQueued = false;
    bool m_pending = false; // a Notify call has no answer yet
    uint m_id = 0; // the server's id of the notification shown
    QString m_server; // the unique bus name that answered, whose signals count
    std::optional<bool> m_actions; // the server offers actions; none until it has said
    QList<uint> m_faults; // the ids of the fault notices shown
};
