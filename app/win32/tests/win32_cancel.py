#!/usr/bin/python3
"""The Win32 window during a send under Wine: a scripted server on loopback (a Linux
thread) reaches a step, writes the trigger file and waits; the driver then cancels with a
click of "İptal", Escape or by closing the window. Checked: the window's thread answers
SendMessageTimeout(WM_NULL) within 100 ms all along, the fields are disabled, the send
command reads "İptal", one confirmation only, the cancel ends the send within a second
(closing within two), and the server never sees the end mark. After the end mark the
button is disabled and the reply decides. Every wait has a time limit.
"""
import argparse
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from win32_smoke import communicate_within, display_for, start_helper  # noqa: E402

ARGS = None


class ScriptedServer:
    """One connection on 127.0.0.1 spoken to by script(server); what came in is kept."""

    def __init__(self, test, script, receive_buffer=None):
        self.listener = socket.socket()
        if receive_buffer:
            self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.listener.settimeout(60)
        self.port = self.listener.getsockname()[1]
        self.received = b""
        self.trigger = os.path.join(tempfile.mkdtemp(), "trigger")
        self.connection = None
        self.thread = threading.Thread(target=self.run, args=(script,), daemon=True)
        self.thread.start()
        test.addCleanup(self.stop)

    def stop(self):
        self.thread.join(timeout=30)
        self.listener.close()

    def run(self, script):
        try:
            self.connection, _ = self.listener.accept()
            self.connection.settimeout(30)
            script(self)
            self.drain(5)
        except OSError:
            pass
        finally:
            if self.connection:
                self.connection.close()

    def send(self, line):
        self.connection.sendall(line.encode() + b"\r\n")

    def read_until(self, mark):
        while mark not in self.received:
            chunk = self.connection.recv(65536)
            if not chunk:
                raise OSError("closed")
            self.received += chunk

    def read_line(self):
        count = self.received.count(b"\r\n")
        while self.received.count(b"\r\n") == count:
            chunk = self.connection.recv(65536)
            if not chunk:
                raise OSError("closed")
            self.received += chunk

    def reached(self):
        with open(self.trigger, "w"):
            pass

    def drain(self, seconds):
        """Reads what the client still sends until it closes (or the time is up)."""
        self.connection.settimeout(seconds)
        try:
            while True:
                chunk = self.connection.recv(65536)
                if not chunk:
                    return
                self.received += chunk
        except OSError:
            return

    def greet(self):
        self.send("220 hazir")
        self.read_line()
        self.send("250 tamam")
        self.read_until(b"RSET\r\n")
        self.send("250 tamam")

    def through_rcpt(self):
        self.greet()
        self.read_until(b"MAIL FROM")
        self.read_until(b"\r\n")
        self.send("250 tamam")
        self.read_until(b"RCPT TO")
        self.read_until(b">\r\n")

    def into_data(self):
        self.through_rcpt()
        self.send("250 tamam")
        self.read_until(b"DATA\r\n")
        self.send("354 gonder")


def at_greeting(server):
    time.sleep(0.5)
    server.reached()
    time.sleep(4)


def after_rcpt(server):
    server.through_rcpt()
    server.reached()
    time.sleep(4)


def in_upload(server):
    server.into_data()
    while len(server.received) < 4 * 1024 * 1024:
        server.received += server.connection.recv(65536)
    server.reached()
    time.sleep(4)  # reads nothing more


def after_end_mark(server):
    server.into_data()
    server.read_until(b"\r\n.\r\n")
    server.reached()
    time.sleep(0.5)
    server.send("250 kabul")
    server.read_until(b"QUIT\r\n")
    server.send("221 gule gule")


X11_DRIVER_KEY = r"HKCU\Software\Wine\X11 Driver"


def setUpModule():
    """Xvfb has no window manager, and Wine waits up to 2 s for one whenever a managed
    window is hidden or destroyed (the question that closes, the window itself): that wait
    would be measured as the close's time. Unmanaged windows are hidden at once; the value
    is removed again at the end (the prefix is shared with the other window tests)."""
    subprocess.run([ARGS.wine, "reg", "add", X11_DRIVER_KEY, "/v", "Managed", "/d", "N", "/f"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60, check=True)


def tearDownModule():
    subprocess.run([ARGS.wine, "reg", "delete", X11_DRIVER_KEY, "/v", "Managed", "/f"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60, check=False)


class Win32Cancel(unittest.TestCase):
    def setUp(self):
        self.env = dict(os.environ, DISPLAY=display_for(self), LANG="tr_TR.UTF-8", LC_ALL="tr_TR.UTF-8",
                        WINEDEBUG="-all")

    def run_driver(self, server, how, attachment=None):
        command = [ARGS.wine, ARGS.driver, str(server.port), how, "Z:" + server.trigger.replace("/", "\\")]
        if attachment:
            command.append("Z:" + attachment.replace("/", "\\"))
        driver = start_helper(self, command, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        stdout, stderr = communicate_within(self, driver, 150)
        self.assertEqual(driver.returncode, 0, stdout.decode() + stderr.decode())
        sys.stderr.write(stderr.decode())  # an error report of the window, if any
        seen = {}
        for line in stdout.decode().replace("\r", "").splitlines():
            name, _, value = line.partition(": ")
            seen[name] = value
        server.stop()
        return seen

    def assert_busy_window(self, seen):
        self.assertEqual(seen["caption-during"], "İptal")
        self.assertEqual(seen["fields-disabled"], "yes")
        self.assertLess(int(seen["probe-longest-ms"]), 100)
        self.assertEqual(seen["probe-timeouts"], "0")

    def assert_cancelled(self, server, seen, quit_expected):
        self.assert_busy_window(seen)
        self.assertEqual(seen["send-enabled-at-trigger"], "yes")
        self.assertEqual(seen["outcome"], "cancelled")
        self.assertLess(int(seen["end-ms"]), 1000)
        self.assertEqual(seen["confirmations"], "1")
        self.assertEqual(seen["caption-after"], "Mail Gönder")
        self.assertEqual(seen["fields-enabled-after"], "yes")
        self.assertEqual(seen["panel-after"], "hidden")
        self.assertEqual(seen["status-cancelled"], "yes")
        self.assertNotIn(b"\r\n.\r\n", server.received)
        self.assertEqual(b"QUIT\r\n" in server.received, quit_expected)

    def test_click_at_the_greeting(self):
        server = ScriptedServer(self, at_greeting)
        self.assert_cancelled(server, self.run_driver(server, "click"), True)

    def test_escape_after_rcpt(self):
        server = ScriptedServer(self, after_rcpt)
        self.assert_cancelled(server, self.run_driver(server, "escape"), True)

    def test_click_in_a_50_mb_upload_the_server_stopped_reading(self):
        folder = tempfile.mkdtemp()
        big = os.path.join(folder, "buyuk.bin")
        with open(big, "wb") as out:
            out.write(b"x" * (50 * 1000 * 1000))
        self.addCleanup(os.remove, big)
        server = ScriptedServer(self, in_upload, receive_buffer=64 * 1024)
        seen = self.run_driver(server, "click", big)
        self.assert_cancelled(server, seen, False)

    def test_after_the_end_mark_the_button_waits_for_the_reply(self):
        server = ScriptedServer(self, after_end_mark)
        seen = self.run_driver(server, "click")
        self.assert_busy_window(seen)
        self.assertEqual(seen["send-enabled-at-trigger"], "no")
        self.assertEqual(seen["outcome"], "sent")
        self.assertEqual(seen["confirmations"], "1")

    def test_closing_during_the_send_asks_and_closes_within_two_seconds(self):
        server = ScriptedServer(self, after_rcpt)
        seen = self.run_driver(server, "close")
        self.assert_busy_window(seen)
        self.assertEqual(seen["confirmations"], "2")  # the send's, then the close question
        self.assertLess(int(seen["closed-ms"]), 2000)
        self.assertNotIn(b"\r\n.\r\n", server.received)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    parser.add_argument("--wine", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)
