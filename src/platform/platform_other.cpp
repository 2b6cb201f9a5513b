// Platforms without X11: nothing to prepare; the taskbar hint and the
// alarm's notice are not yet done there.
#include "platform/alarm_notice.h"
#include "platform/platform.h"

#include <QWidget>

namespace platform {

void prepareEnvironment() {}

QString displayProblem()
{
    return {};
}

QString instanceSocket(QString *problem)
{
    *problem = QStringLiteral("no socket of the user's own is made here");
    return {};
}

Activation activation()
{
    return {};
}

void presentWindow(QWidget *window, const Activation &)
{
    window->activateWindow();
}

void endStartupFeedback(const QByteArray &) {}

void keepOffTaskbar(QWidget *) {}

std::unique_ptr<AlarmNotice> alarmNotice()
{
    return std::make_unique<NoAlarmNotice>();
}

} // namespace platform
