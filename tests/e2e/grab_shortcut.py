"""Another X client that holds Ctrl+Shift+Space (with and without the lock keys) until a line
arrives on its standard input; prints "grabbed" once the server has the grab."""

import ctypes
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

SHIFT, LOCK, CONTROL, MOD2 = 1, 2, 4, 16
XK_SPACE = 0x20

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
sys.stdin.readline()
for mask in masks:
    x11.XUngrabKey(display, keycode, mask, root)
x11.XSync(display, 0)
x11.XCloseDisplay(display)
