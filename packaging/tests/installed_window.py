#!/usr/bin/python3
"""The installed window keeps its settings in the user's folder.

Starts the window on a private Xvfb display, closes it the way a window manager's close
button does (a WM_DELETE_WINDOW message, sent through Xlib), and checks the settings file
it wrote: created with its folders on a first run, read and written back on the next.

    installed_window.py /usr/bin/postaci
        the Linux window with a temporary HOME: ~/.config/postaci/postaci.ini
    installed_window.py --settings-file FILE -- wine 'C:\\Program Files\\Postaci\\postaci.exe'
        any command whose window writes FILE (its folder is removed before each run)

Every wait is bounded; only the processes started here are ended.
"""
import ctypes
import ctypes.util
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

COMMAND = None
SETTINGS_FILE = None  # None: ~/.config/postaci/postaci.ini in a temporary HOME
WAIT_SECONDS = 30


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]


class WindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("class", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class X11:
    """The few Xlib calls needed to find a program's shown windows and ask them to close."""
    CLIENT_MESSAGE = 33
    IS_VIEWABLE = 2
    XA_CARDINAL = 6

    def __init__(self, display_name):
        self.lib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        self.lib.XOpenDisplay.restype = ctypes.c_void_p
        self.lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.lib.XInternAtom.restype = ctypes.c_ulong
        self.lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.lib.XDefaultRootWindow.restype = ctypes.c_ulong
        self.lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.lib.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                        ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                        ctypes.POINTER(ctypes.c_uint)]
        self.lib.XGetWindowProperty.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long, ctypes.c_int,
            ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
            ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
        self.lib.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(WindowAttributes)]
        self.lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                        ctypes.POINTER(XEvent)]
        self.lib.XFree.argtypes = [ctypes.c_void_p]
        self.lib.XFlush.argtypes = [ctypes.c_void_p]
        self.lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = self.lib.XOpenDisplay(display_name.encode())
        if not self.display:
            raise RuntimeError("cannot open display " + display_name)

    def close(self):
        self.lib.XCloseDisplay(self.display)

    def atom(self, name):
        return self.lib.XInternAtom(self.display, name.encode(), False)

    def window_pid(self, window):
        actual_type, actual_format = ctypes.c_ulong(), ctypes.c_int()
        count, remaining, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        status = self.lib.XGetWindowProperty(self.display, window, self.atom("_NET_WM_PID"), 0, 1, False,
                                             self.XA_CARDINAL, ctypes.byref(actual_type), ctypes.byref(actual_format),
                                             ctypes.byref(count), ctypes.byref(remaining), ctypes.byref(data))
        if status != 0 or not data.value:
            return None
        pid = ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0] if count.value == 1 else None
        self.lib.XFree(data)
        return pid

    def shown_windows_of(self, pid):
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not self.lib.XQueryTree(self.display, self.lib.XDefaultRootWindow(self.display), ctypes.byref(root),
                                   ctypes.byref(parent), ctypes.byref(children), ctypes.byref(count)):
            return []
        windows = [children[i] for i in range(count.value)]
        if children:
            self.lib.XFree(children)
        shown = []
        for window in windows:
            attributes = WindowAttributes()
            if (self.lib.XGetWindowAttributes(self.display, window, ctypes.byref(attributes))
                    and attributes.map_state == self.IS_VIEWABLE and self.window_pid(window) == pid):
                shown.append(window)
        return shown

    def ask_to_close(self, window):
        event = XEvent()
        event.xclient.type = self.CLIENT_MESSAGE
        event.xclient.window = window
        event.xclient.message_type = self.atom("WM_PROTOCOLS")
        event.xclient.format = 32
        event.xclient.data[0] = self.atom("WM_DELETE_WINDOW")
        self.lib.XSendEvent(self.display, window, False, 0, ctypes.byref(event))
        self.lib.XFlush(self.display)


def wait_for(condition, what):
    deadline = time.monotonic() + WAIT_SECONDS
    while time.monotonic() < deadline:
        result = condition()
        if result:
            return result
        time.sleep(0.1)
    raise AssertionError("timed out waiting for " + what)


class InstalledWindow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        read_end, write_end = os.pipe()
        cls.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-screen", "0",
                                     "1024x768x24"], pass_fds=[write_end], stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as displayfd:
            number = displayfd.readline().strip()
        if not number:
            cls.xvfb.kill()
            cls.xvfb.wait(timeout=WAIT_SECONDS)
            raise RuntimeError("Xvfb did not start")
        cls.display = ":" + number
        cls.x11 = X11(cls.display)

    @classmethod
    def tearDownClass(cls):
        cls.x11.close()
        cls.xvfb.terminate()
        cls.xvfb.wait(timeout=WAIT_SECONDS)

    def setUp(self):
        self.env = {key: value for key, value in os.environ.items() if key != "XDG_CONFIG_HOME"}
        self.env.update(DISPLAY=self.display, QT_QPA_PLATFORM="xcb", LC_ALL="tr_TR.UTF-8")
        if SETTINGS_FILE:
            self.settings = SETTINGS_FILE
            shutil.rmtree(os.path.dirname(self.settings), ignore_errors=True)
            return
        home = tempfile.mkdtemp(prefix="postaci-installed-")
        self.addCleanup(shutil.rmtree, home, ignore_errors=True)
        self.env["HOME"] = home
        self.settings = os.path.join(home, ".config", "postaci", "postaci.ini")

    def open_and_close_window(self):
        window = subprocess.Popen(COMMAND, env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT)
        try:
            shown = wait_for(lambda: window.poll() is None and self.x11.shown_windows_of(window.pid),
                             "the window to show")
            self.x11.ask_to_close(shown[0])
            output, _ = window.communicate(timeout=WAIT_SECONDS)
        finally:
            if window.poll() is None:
                window.kill()
                window.wait(timeout=WAIT_SECONDS)
            window.stdout.close()
        self.assertEqual(window.returncode, 0, output.decode(errors="replace"))

    def read_settings(self):
        with open(self.settings, "rb") as file:
            return file.read()

    def test_first_close_creates_the_file_and_its_folders(self):
        self.open_and_close_window()
        self.assertEqual(self.read_settings(), b"[SMTP]\r\nHost=\r\n[MAIL]\r\nFrom=\r\nTo=\r\n")
        if os.path.isfile(COMMAND[0]):  # nothing beside the program
            self.assertFalse(os.path.exists(os.path.join(os.path.dirname(COMMAND[0]), "postaci.ini")))

    def test_settings_are_read_and_written_back(self):
        os.makedirs(os.path.dirname(self.settings))
        with open(self.settings, "wb") as file:
            file.write(b"; elle yazildi\n[smtp]\nhost = \"sunucu.ornek.test\"\n[MAIL]\nFrom=ben@ornek.test\n"
                       b"To=sen@ornek.test, o@ornek.test\n")
        self.open_and_close_window()
        # The values came into the fields and went out again, in the window's own form.
        self.assertEqual(self.read_settings(), b"; elle yazildi\n[smtp]\nHost=sunucu.ornek.test\n[MAIL]\n"
                                               b"From=ben@ornek.test\nTo=sen@ornek.test, o@ornek.test\n")


def main():
    global COMMAND, SETTINGS_FILE
    arguments = sys.argv[1:]
    if arguments[:1] == ["--settings-file"] and len(arguments) >= 2:
        SETTINGS_FILE, arguments = arguments[1], arguments[2:]
    if "--" in arguments:
        COMMAND = arguments[arguments.index("--") + 1:]
        arguments = arguments[:arguments.index("--")]
    elif arguments:
        COMMAND, arguments = arguments[:1], arguments[1:]
    if not COMMAND:
        sys.exit(__doc__)
    unittest.main(argv=[sys.argv[0]] + arguments, verbosity=2)


if __name__ == "__main__":
    main()
