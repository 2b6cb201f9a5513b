// X11 (and XWayland) specifics.
#include "app/platform.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <xcb/xcb.h>

namespace {

xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    // The 0 has the server create the atom if no client has named it yet.
    const auto cookie = xcb_intern_atom(connection, 0, static_cast<uint16_t>(qstrlen(name)), name);
    // The reply is null on failure; otherwise it is allocated by xcb and must be freed here.
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
}

// The window manager drops _NET_WM_STATE whenever a window is unmapped, so
// the hint is set again before every map; Qt merges its own states into it.
class SkipTaskbarHint final : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Qt sends Show to the widget before mapping its native window, so the property is in
        // place when the window manager first looks.
        if (event->type() == QEvent::Show)
            apply(static_cast<QWidget *>(watched));
        return false;
    }

private:
    static void apply(QWidget *window)
    {
        // The other Qt backends have no xcb connection to write to.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            return;
        auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
        if (!connection)
            return;
        const xcb_atom_t state = internAtom(connection, "_NET_WM_STATE");
        const xcb_atom_t skip[] = {internAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
                                   internAtom(connection, "_NET_WM_STATE_SKIP_PAGER")};
        if (state == XCB_ATOM_NONE || skip[0] == XCB_ATOM_NONE)
            return;
        // Two 32-bit atoms replace the whole list; winId() creates the native window if there is
        // none yet.
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->winId()),
                            state, XCB_ATOM_ATOM, 32, 2, skip);
        // xcb buffers requests, so this sends the change without waiting for later traffic.
        xcb_flush(connection);
    }
};

} // namespace

namespace platform {

void prepareEnvironment()
{
    // A platform already chosen in the environment wins, and without DISPLAY there is no X server
    // to prefer.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
}

void keepOffTaskbar(QWidget *window)
{
    // The window owns the filter, which acts from the next Show on.
    window->installEventFilter(new SkipTaskbarHint(window));
}

} // namespace platform
