#pragma once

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

// Keeps the window off the taskbar while it stays an ordinary window.
void keepOffTaskbar(QWidget *window);

} // namespace platform
