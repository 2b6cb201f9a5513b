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

// Where the running program answers a later start when there is no session
// bus: a socket for this display in a folder that only this user can reach
// (XDG_RUNTIME_DIR when it is the user's alone, else a folder of the user's
// own made for it). Empty, with the reason in problem, when there is no
// such folder: a socket anyone else could have made is never trusted.
QString instanceSocket(QString *problem);

// What the launcher handed this start to bring a window forward with: the
// activation token (XDG_ACTIVATION_TOKEN) and the X11 startup notification
// (DESKTOP_STARTUP_ID). Read it before the application object exists,
// which takes the latter from the environment.
struct Activation
{
    QByteArray token;
    QByteArray startupId;
};
Activation activation();

// A launcher's token or startup id is a name and a time, far below this;
// a longer one is nobody's and goes into no request to the display (a
// request over the server's maximum size ends the connection).
constexpr qsizetype activationLimit = 4096;

// Brings a window just shown to the workspace the user is on and gives it
// the focus, on behalf of the start that handed over with this activation
// (a token or id longer than activationLimit does not count).
void presentWindow(QWidget *window, const Activation &activation);

// Tells the desktop that the start with this startup notification is over
// though it shows no window of its own (it handed over to the running clock),
// so that the launcher's busy feedback ends at once.
void endStartupFeedback(const QByteArray &startupId);

// Keeps the window off the taskbar while it stays an ordinary window.
void keepOffTaskbar(QWidget *window);

} // namespace platform
