"""Another X client that holds Ctrl+Shift+Space (with and without the lock keys) until a line
arrives on its standard input; prints "grabbed" once the server has the grab and "pressed" for
every press of the combination it receives while it holds it."""

import ctypes
import os
import select
import sys

x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                         ctypes.c_int]
x11.XUngrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
x11.XConnectionNumber.argtypes = [ctypes.c_void_p]
x11.XPending.argtypes = [ctypes.c_void_p]
x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]

SHIFT, LOCK, CONTROL, MOD2 = 1, 2, 4, 16
XK_SPACE = 0x20
KEY_PRESS = 2


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("pad", ctypes.c_long * 24)]


display = x11.XOpenDisplay(None)
if not display:
    sys.exit("no display")
root = x11.XDefaultRootWindow(display)
keycode = x11.XKeysymToKeycode(display, XK_SPACE)
masks = [CONTROL | SHIFT | extra for extra in (0, LOCK, MOD2, LOCK | MOD2)]
for mask in masks:
    x11.XGrabKey(display, keycode, mask, root, 1, 1, 1)
x11.XSync(display, 0)
print("grabbed", flush=True)

connection = x11.XConnectionNumber(display)
event = XEvent()
done = False
while not done:
    while x11.XPending(display):
        x11.XNextEvent(display, ctypes.byref(event))
        if event.type == KEY_PRESS:
            print("pressed", flush=True)
    readable, _, _ = select.select([sys.stdin, connection], [], [], 1.0)
    if sys.stdin in readable:
        done = True
        os.read(sys.stdin.fileno(), 4096)
for mask in masks:
    x11.XUngrabKey(display, keycode, mask, root)
x11.XSync(display, 0)
x11.XCloseDisplay(display)
