// Linux: a "sleep:idle" inhibitor of logind's, held as its descriptor.
#include "platform/awake_while_ringing.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QObject>

#include <cstdio>

namespace {

// Wraps another notice: each call is passed on to it, and Show() and Withdraw() also take and drop
// the inhibitor. The request is answered later from the event loop, so m_wanted records what holds
// now and m_asking that an answer is due.
class AwakeWhileRinging final : public AlarmNotice
{
public:
    explicit AwakeWhileRinging(std::unique_ptr<AlarmNotice> notice) : m_notice(std::move(notice))
    {
        // The user presses stop on the inner notice, while the program sets its action on this
        // one; without the relay the press would go nowhere.
        m_notice->onStop([this] { stopRequested(); });
    }

    void Show(const QString &alarmTime) override
    {
        m_notice->Show(alarmTime);
        hold();
    }

    void Withdraw() override
    {
        m_notice->Withdraw();
        release();
    }

    void ShowFault(const QString &title, const QString &body) override { m_notice->ShowFault(title, body); }

private:
    void hold()
    {
        // Set before the early return: a Show() that follows a Withdraw() while the request is
        // still out then keeps the descriptor when it comes.
        m_wanted = true;
        if (m_inhibitor.isValid() || m_asking)
            return;
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.isConnected()) {
            cannot(QStringLiteral("no system bus (%1)").arg(bus.lastError().message()));
            return;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
        call << QStringLiteral("sleep:idle") << QStringLiteral("Тикалон") << QStringLiteral("Звонит будильник")
             << QStringLiteral("block");
        // Asked without waiting: the alarm's second is no time to block on
        // a bus.
        m_asking = true;
        auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), &m_context);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &m_context, [this](QDBusPendingCallWatcher *w) {
            // Cleared on failure too, so the next Show() asks again.
            m_asking = false;
            const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
            w->deleteLater();
            // When Withdraw() came before the answer, the descriptor is not stored and closes
            // along with the reply, so no late inhibitor stays behind.
            if (reply.isError())
                cannot(QStringLiteral("no inhibitor from logind (%1)").arg(reply.error().message()));
            else if (m_wanted)
                m_inhibitor = reply.value();
        });
    }

    void release()
    {
        m_wanted = false;
        // The last copy of the descriptor closed lets the machine sleep.
        m_inhibitor = QDBusUnixFileDescriptor();
    }

    void cannot(const QString &why)
    {
        // Told once per object, however many alarms fail to get an inhibitor.
        if (!std::exchange(m_told, true))
            std::fprintf(stderr, "tikalon: the machine may go to sleep while an alarm rings: %s\n", qUtf8Printable(why));
    }

    std::unique_ptr<AlarmNotice> m_notice;
    // Parent of the pending watchers: they are destroyed with it, so no answer runs the lambda on
    // an object that is gone.
    QObject m_context;
    QDBusUnixFileDescriptor m_inhibitor;
    bool m_wanted = false;
    bool m_asking = false;
    bool m_told = false;
};

} // namespace

// The notice must not be null: the constructor uses it at once.
std::unique_ptr<AlarmNotice> platform::awakeWhileRinging(std::unique_ptr<AlarmNotice> notice)
{
    return std::make_unique<AwakeWhileRinging>(std::move(notice));
}
