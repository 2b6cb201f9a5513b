#pragma once

class QWidget;

// Everything that differs between desktop platforms sits behind these.
namespace platform {

// Chooses the windowing backend before the application starts; on a
// Wayland session X11 (XWayland) is preferred, so that windows keep the
// places they are given.
void prepareEnvironment();

// Keeps the window off the taskbar while it stays an ordinary window.
void keepOffTaskbar(QWidget *window);

} // namespace platform
