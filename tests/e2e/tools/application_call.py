#!/usr/bin/python3
"""Calls the running clock's org.freedesktop.Application as any program of
the user's may, with arguments no launcher sends.

    application_call.py ADDRESS CALL [STARTUP-ID]

CALL is one of
  activate          Activate with STARTUP-ID, as a launcher does
  huge-token        Activate with an activation-token of 16 MiB
  huge-startup-id   Activate with a desktop-startup-id of 16 MiB
  wrong-types       Activate with a token and a startup id that are no strings
  many-uris         Open with a million URIs
  huge-action       ActivateAction with an unknown name of 16 MiB
  no-arguments      Activate with no arguments

Prints "reply" or "error NAME: MESSAGE" (the message cut to 200 characters)
once the clock answers, and exits 0; exits 1 when it does not answer within
60 s. Needs the system's Python with python3-gi.
"""
import sys

from gi.repository import Gio, GLib

APP_ID = "io.github.tikalon.Tikalon"
PATH = "/io/github/tikalon/Tikalon"
HUGE = "x" * (16 << 20)


def arguments(call, startup_id):
    if call == "activate":
        return "Activate", GLib.Variant("(a{sv})", ({"desktop-startup-id": GLib.Variant("s", startup_id)},))
    if call == "huge-token":
        return "Activate", GLib.Variant("(a{sv})", ({"activation-token": GLib.Variant("s", HUGE)},))
    if call == "huge-startup-id":
        return "Activate", GLib.Variant("(a{sv})", ({"desktop-startup-id": GLib.Variant("s", HUGE)},))
    if call == "wrong-types":
        data = {"activation-token": GLib.Variant("ay", b"id_TIME1"), "desktop-startup-id": GLib.Variant("u", 7)}
        return "Activate", GLib.Variant("(a{sv})", (data,))
    if call == "many-uris":
        return "Open", GLib.Variant("(asa{sv})", (["file:///x"] * 1000000, {}))
    if call == "huge-action":
        return "ActivateAction", GLib.Variant("(sava{sv})", (HUGE, [], {}))
    if call == "no-arguments":
        return "Activate", None
    raise SystemExit("unknown call " + call)


def main():
    address, call = sys.argv[1], sys.argv[2]
    startup_id = sys.argv[3] if len(sys.argv) > 3 else ""
    method, parameters = arguments(call, startup_id)
    flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
    bus = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)
    try:
        bus.call_sync(APP_ID, PATH, "org.freedesktop.Application", method, parameters, None,
                      Gio.DBusCallFlags.NO_AUTO_START, 60000, None)
        print("reply")
    except GLib.Error as error:
        if error.matches(Gio.io_error_quark(), Gio.IOErrorEnum.TIMED_OUT):
            print("no answer within 60 s")
            return 1
        print("error %s: %s" % (Gio.DBusError.get_remote_error(error), error.message[:200]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
