#!/usr/bin/python3
"""A minimal media player on a D-Bus bus, for the media pause and resume tests."""
import argparse
import time

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

PLAYER = "org.mpris.MediaPlayer2.Player"

parser = argparse.ArgumentParser()
parser.add_argument("--bus", required=True)
parser.add_argument("--name", required=True)
parser.add_argument("--status", default="Playing")
parser.add_argument("--log", required=True)
parser.add_argument("--ready", required=True)
parser.add_argument("--hang", action="store_true")
args = parser.parse_args()


class Player(dbus.service.Object):
    def __init__(self, conn):
        super().__init__(conn, "/org/mpris/MediaPlayer2")
        self.status = args.status

    def record(self, call):
        with open(args.log, "a") as f:
            f.write(call + "\n")

    @dbus.service.method(PLAYER)
    def Pause(self):
        self.record("Pause")
        if self.status == "Playing":
            self.status = "Paused"

    @dbus.service.method(PLAYER)
    def Play(self):
        self.record("Play")
        self.status = "Playing"

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, prop):
        if args.hang:
            time.sleep(5)
        if interface == PLAYER and prop == "PlaybackStatus":
            return dbus.String(self.status)
        raise dbus.exceptions.DBusException("org.freedesktop.DBus.Error.UnknownProperty")


DBusGMainLoop(set_as_default=True)
conn = dbus.bus.BusConnection(args.bus)
name = dbus.service.BusName("org.mpris.MediaPlayer2." + args.name, conn)
player = Player(conn)
open(args.ready, "w").close()
GLib.MainLoop().run()
