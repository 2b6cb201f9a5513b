// Platforms without X11: nothing to prepare; the taskbar hint is not yet done there.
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

} // namespace platform
