// X11 (and XWayland) specifics.
#include "platform/platform.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>

#include <algorithm>
#include <cstring>

#include <xcb/xcb.h>

namespace {

xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    const auto cookie = xcb_intern_atom(connection, 0, static_cast<uint16_t>(qstrlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
}

// The display's connection; none when Qt does not run on X11 (or XWayland).
xcb_connection_t *x11Connection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// The window manager drops _NET_WM_STATE whenever a window is unmapped, so
// the hint is set again before every map; Qt merges its own states into it.
class SkipTaskbarHint final : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            apply(static_cast<QWidget *>(watched));
        return false;
    }

private:
    static void apply(QWidget *window)
    {
        xcb_connection_t *connection = x11Connection();
        if (!connection)
            return;
        const xcb_atom_t state = internAtom(connection, "_NET_WM_STATE");
        const xcb_atom_t skip[] = {internAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
                                   internAtom(connection, "_NET_WM_STATE_SKIP_PAGER")};
        if (state == XCB_ATOM_NONE || skip[0] == XCB_ATOM_NONE)
            return;
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->winId()),
                            state, XCB_ATOM_ATOM, 32, 2, skip);
        xcb_flush(connection);
    }
};

} // namespace

namespace platform {

void prepareEnvironment()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
}

QString displayProblem()
{
    // Backends asked for by name ("xcb", "wayland;xcb", "offscreen"): with
    // X11 among them the display is checked here; Wayland alone cannot show
    // these windows; any other (offscreen, vnc) is Qt's to judge.
    const QByteArray backends = qgetenv("QT_QPA_PLATFORM");
    if (!backends.isEmpty()) {
        int named = 0, wayland = 0;
        bool x11 = false;
        for (const QByteArray &entry : backends.split(';')) {
            // "xcb:option=value": the options do not count.
            const QByteArray name = entry.split(':').first().trimmed();
            named += !name.isEmpty();
            wayland += name.startsWith("wayland");
            x11 = x11 || name == "xcb";
        }
        if (named > 0 && wayland == named)
            return QStringLiteral("QT_QPA_PLATFORM=%1 asks for Wayland alone; the program needs an X server or "
                                  "XWayland (QT_QPA_PLATFORM=xcb)")
                .arg(QString::fromLocal8Bit(backends));
        if (!x11)
            return {};
    }
    const QString display = qEnvironmentVariable("DISPLAY");
    if (display.isEmpty())
        return qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
                   ? QStringLiteral("no X server: DISPLAY is not set; the program needs an X server or XWayland")
                   : QStringLiteral("no X server: this Wayland session has no XWayland (DISPLAY is not set)");
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    const int error = xcb_connection_has_error(connection);
    xcb_disconnect(connection);
    if (error)
        return QStringLiteral("cannot open the X display \"%1\"; the program needs an X server or XWayland")
            .arg(display);
    return {};
}

Activation activation()
{
    return {qgetenv("XDG_ACTIVATION_TOKEN"), qgetenv("DESKTOP_STARTUP_ID")};
}

void presentWindow(QWidget *window, const Activation &activation)
{
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    // On X11 the startup notification is the token; a Wayland one serves
    // only where nothing else came.
    QByteArray startupId = activation.startupId.isEmpty() ? activation.token : activation.startupId;
    if (startupId.size() > activationLimit)
        startupId.clear();
    if (!startupId.isEmpty())
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, internAtom(connection, "_NET_STARTUP_ID"),
                            internAtom(connection, "UTF8_STRING"), 8, static_cast<uint32_t>(startupId.size()),
                            startupId.constData());
    // The launcher's time of the user's action ends the id ("..._TIME1234").
    uint32_t time = XCB_CURRENT_TIME;
    if (const qsizetype at = startupId.lastIndexOf("_TIME"); at >= 0)
        time = startupId.mid(at + 5).toUInt();

    const auto send = [&](const char *message, uint32_t first, uint32_t second) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = id;
        event.type = internAtom(connection, message);
        event.data.data32[0] = first;
        event.data.data32[1] = second;
        xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&event));
    };
    // The window comes to the workspace the user is on, rather than taking
    // the user back to the one where it was left (a window just mapped
    // lands there anyway). 1: the request comes from an application.
    const auto desktop = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, internAtom(connection, "_NET_CURRENT_DESKTOP"),
                                     XCB_ATOM_CARDINAL, 0, 1),
        nullptr);
    const auto on = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, id, internAtom(connection, "_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 0, 1),
        nullptr);
    // A window on every workspace (0xFFFFFFFF) stays so.
    const bool everywhere = on && xcb_get_property_value_length(on) == 4
                            && *static_cast<const uint32_t *>(xcb_get_property_value(on)) == 0xFFFFFFFF;
    if (desktop && xcb_get_property_value_length(desktop) == 4 && !everywhere)
        send("_NET_WM_DESKTOP", *static_cast<const uint32_t *>(xcb_get_property_value(desktop)), 1);
    free(on);
    free(desktop);
    // With the time of the user's action at the launcher, which a window
    // manager's focus-stealing prevention weighs against the user's latest.
    send("_NET_ACTIVE_WINDOW", 1, time);
    xcb_flush(connection);
}

void endStartupFeedback(const QByteArray &startupId)
{
    xcb_connection_t *connection = x11Connection();
    if (startupId.isEmpty() || startupId.size() > activationLimit || !connection)
        return;
    // The startup-notification protocol: a "remove" message to the root
    // window, in pieces of 20 bytes, from a window of the sender's own.
    QByteArray message = QByteArrayLiteral("remove: ID=");
    for (const char c : startupId) {
        if (c == ' ' || c == '"' || c == '\\')
            message += '\\';
        message += c;
    }
    message += '\0';
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const xcb_window_t sender = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, sender, root, -100, -100, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t first = internAtom(connection, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = internAtom(connection, "_NET_STARTUP_INFO");
    for (qsizetype at = 0; at < message.size(); at += 20) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 8;
        event.window = sender;
        event.type = at == 0 ? first : more;
        std::memcpy(event.data.data8, message.constData() + at, std::min<qsizetype>(20, message.size() - at));
        xcb_send_event(connection, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE, reinterpret_cast<const char *>(&event));
    }
    xcb_destroy_window(connection, sender);
    xcb_flush(connection);
}

void keepOffTaskbar(QWidget *window)
{
    window->installEventFilter(new SkipTaskbarHint(window));
}

} // namespace platform
