#!/usr/bin/python3
"""Smoke test of the Win32 window under Wine on the prefix's X display (or a private Xvfb).

The driver starts the real window, which must show its title on the display; it types the
fields, sends to an aiosmtpd server on loopback (a Linux process), and closes the window,
which saves host, sender and recipient in its settings file: the one beside the program
when that exists, else %APPDATA%\\Postaci\\postaci.ini (both are checked). Every wait has a
time limit. WINEPREFIX names the prefix (its wineserver should already run).
"""
import argparse
import email
import email.policy
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
from loopback_port import LoopbackController  # noqa: E402
from windows_test_support import RecordingHandler  # noqa: E402

ARGS = None
TITLE = "         E - Mail Gönderme Programı"


def end_process(process):
    """Ends a helper this test started, if it still runs, and reaps it (a bounded wait)."""
    if process.poll() is None:
        process.kill()
    process.communicate(timeout=30)


def start_helper(test, command, **options):
    """Starts a helper process that is ended when the test ends, however it ends."""
    process = subprocess.Popen(command, **options)
    test.addCleanup(end_process, process)
    return process


def start_server(test, handler, **options):
    """An aiosmtpd server on a loopback port of its own (server.port), stopped with the test."""
    server = LoopbackController(handler, **options)
    server.start()
    test.addCleanup(server.stop)
    return server


def display_for(test):
    """The display the prefix was started on, else a private Xvfb ended with the test (Wine
    takes the display when the prefix's first program starts)."""
    if os.environ.get("DISPLAY"):
        return os.environ["DISPLAY"]
    read_end, write_end = os.pipe()
    start_helper(test, ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                 pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as announced:
        return ":" + announced.readline().strip()


def communicate_within(test, driver, seconds):
    try:
        return driver.communicate(timeout=seconds)
    except subprocess.TimeoutExpired:
        driver.kill()
        _, stderr = driver.communicate(timeout=30)
        test.fail("the driver did not end: " + stderr.decode())


class Win32WindowSmoke(unittest.TestCase):
    def setUp(self):
        self.handler = RecordingHandler()
        self.port = start_server(self, self.handler).port
        self.display = display_for(self)
        self.env = dict(os.environ, DISPLAY=self.display, LANG="tr_TR.UTF-8", LC_ALL="tr_TR.UTF-8", WINEDEBUG="-all")
        self.beside_program = os.path.splitext(ARGS.driver)[0] + ".ini"
        self.in_user_folder = os.path.join(self.unix_path(self.windows_variable("APPDATA")), "Postaci", "postaci.ini")
        for settings in (self.beside_program, self.in_user_folder):
            if os.path.exists(settings):
                os.remove(settings)

    def windows_variable(self, name):
        """An environment variable as the prefix's Windows programs see it."""
        echo = subprocess.run([ARGS.wine, "cmd", "/c", "echo %" + name + "%"], env=self.env, capture_output=True,
                              timeout=60)
        return echo.stdout.decode().strip()

    def unix_path(self, windows_path):
        found = subprocess.run(["winepath", "-u", windows_path], env=self.env, capture_output=True, timeout=60)
        return found.stdout.decode().strip()

    def window_names(self):
        tree = subprocess.run(["xwininfo", "-root", "-tree"], env=self.env, capture_output=True, timeout=30)
        return tree.stdout.decode("utf-8", "replace")

    def run_driver(self, *arguments):
        """Runs the driver through one send; returns its output lines once the window's
        title showed on the display and the driver ended well."""
        self.handler.messages.clear()
        driver = start_helper(self, [ARGS.wine, ARGS.driver, *arguments], env=self.env, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE)
        seen = False
        deadline = time.monotonic() + 60
        while not seen and driver.poll() is None and time.monotonic() < deadline:
            seen = '"' + TITLE + '"' in self.window_names()
            time.sleep(0.1)
        stdout, stderr = communicate_within(self, driver, 120)
        self.assertTrue(seen, "the window's title never showed on the display")
        self.assertEqual(driver.returncode, 0, stderr.decode())
        # The status box's own CR LF line ends, written through the console's text mode.
        return [line.rstrip("\r") for line in stdout.decode().split("\n")]

    def send_through_the_window(self):
        """Runs the driver through one send and checks its status box lines and the message."""
        lines = self.run_driver("127.0.0.1", str(self.port), "gonderen@ornek.test", "alici@ornek.test",
                                "Deneme: çalışıyor mu?", "Satır bir\nSatır iki")
        self.assertEqual(lines[0], "title: " + TITLE)
        self.assertEqual(lines[1].split(), ["order:", "ledHost", "ledFrom", "ledTo", "btnSendMail", "StatusMemo", "Memo2",
                                            "ledAttachment", "btnAttachment", "Body", "ledSubject", "Edit2", "ledHost"])
        self.assertEqual(lines[2:7], ["Status: Disconnected.", "Status: Disconnecting.", "Status: Encoding text",
                                      "Status: Connected.", "Status: Connecting to 127.0.0.1."])
        self.assertEqual(len(self.handler.messages), 1)
        mail_from, rcpt_tos, raw = self.handler.messages[0]
        self.assertEqual((mail_from, rcpt_tos), ("gonderen@ornek.test", ["alici@ornek.test"]))
        message = email.message_from_bytes(raw, policy=email.policy.compat32)
        self.assertEqual(message.get_content_charset(), "iso-8859-9")
        self.assertEqual(message.get_payload(decode=True), "Satır bir\r\nSatır iki\r\n".encode("cp1254"))

    def assert_saved(self, path):
        with open(path, "rb") as saved:
            settings = saved.read().replace(b"\r\n", b"\n")
        self.assertIn(b"[SMTP]\nHost=127.0.0.1\n", settings)
        self.assertIn(b"From=gonderen@ornek.test\n", settings)
        self.assertIn(b"To=alici@ornek.test\n", settings)

    def test_window_shows_its_title_sends_what_was_typed_and_saves_the_settings(self):
        # Without a file beside the program the settings go to the user's folder.
        self.send_through_the_window()
        self.assert_saved(self.in_user_folder)
        self.assertFalse(os.path.exists(self.beside_program))
        # A file beside the program is used instead (the program carried with its settings).
        with open(self.beside_program, "wb"):
            pass
        os.remove(self.in_user_folder)
        self.send_through_the_window()
        self.assert_saved(self.beside_program)
        self.assertFalse(os.path.exists(self.in_user_folder))

    def test_window_takes_a_pasted_emoji_subject_and_a_file_with_a_cyrillic_name(self):
        # The subject comes through the clipboard as UTF-16 (the emoji a surrogate pair), the
        # file by its Windows path; the reader sees both as typed.
        subject = "Отчёт 📊 за Şubat 😀"
        folder = tempfile.mkdtemp(prefix="postaci-win32-")
        self.addCleanup(shutil.rmtree, folder, True)
        path = os.path.join(folder, "отчет.pdf")
        data = os.urandom(30000)
        with open(path, "wb") as out:
            out.write(data)
        windows_path = subprocess.run(["winepath", "-w", path], env=self.env, capture_output=True,
                                      timeout=60).stdout.decode().strip()
        lines = self.run_driver("--paste-subject", "127.0.0.1", str(self.port), "gonderen@ornek.test",
                                "alici@ornek.test", subject, "Привет,\nотчет ektedir.", windows_path)
        self.assertIn("Status: Encoding attachment", lines)
        self.assertEqual(len(self.handler.messages), 1)
        raw = self.handler.messages[0][2]
        message = email.message_from_bytes(raw, policy=email.policy.default)
        self.assertEqual(str(message["Subject"]), subject)
        files = [part for part in message.iter_parts() if part.get_filename()]
        self.assertEqual([part.get_filename() for part in files], ["отчет.pdf"])
        self.assertEqual(files[0].get_content_type(), "application/pdf")
        self.assertEqual(files[0].get_payload(decode=True), data)
        for part in message.walk():
            self.assertEqual(part.defects, [], part.get_content_type())
        text = [part for part in message.iter_parts() if not part.get_filename()][0]
        self.assertEqual(text.get_content().replace("\r\n", "\n"), "Привет,\nотчет ektedir.\n")


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    parser.add_argument("--wine", default="wine")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
