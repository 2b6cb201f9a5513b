// Platforms without X11: nothing to prepare; the taskbar hint and the
// alarm's notice are not yet done there.
#include "platform/alarm_notice.h"
#include "platform/platform.h"

namespace platform {

void prepareEnvironment() {}

QString displayProblem()
{
    return {};
}

QString instanceName()
{
    return QStringLiteral("tikalon-") + qEnvironmentVariable("USERNAME", qEnvironmentVariable("USER"));
}

QByteArray startupId()
{
    return {};
}

void endStartupFeedback(const QByteArray &) {}

void keepOffTaskbar(QWidget *) {}

std::unique_ptr<AlarmNotice> alarmNotice()
{
    return std::make_unique<NoAlarmNotice>();
}

} // namespace platform
