#pragma once

#include <QByteArray>
#include <QString>

class QWidget;

// Everything that differs between desktop platforms sits behind these.
namespace platform {

// Chooses the windowing backend before the application starts; on a
// Wayland session X11 (XWayland) is preferred, so that windows keep the
// places they are given.
void prepareEnvironment();

// Why the windows cannot be shown here, as one line; empty when they can.
// Called after prepareEnvironment and before the application object exists,
// since without a display Qt aborts there.
QString displayProblem();

// The name under which the running program answers a later start: one for
// each user and display.
QString instanceName();

// The launcher's startup notification for this start, if any. Read it
// before the application object exists, which takes it from the environment.
QByteArray startupId();

// Tells the desktop that the start with this startup notification is over
// though it shows no window of its own (it handed over to the running clock),
// so that the launcher's busy feedback ends at once.
void endStartupFeedback(const QByteArray &startupId);

// Keeps the window off the taskbar while it stays an ordinary window.
void keepOffTaskbar(QWidget *window);

} // namespace platform
