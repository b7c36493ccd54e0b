#!/usr/bin/python3
"""postaci-send's password sources beyond the environment and the file, end to end: the
command of --password-command and the password the window stored in the system's
credential store, with --forget-password.

aiosmtpd (smtp/tests/mail_server.py) runs with STARTTLS on a free loopback port and
checks the login's password. Run under with_test_keyring.sh (a private Secret Service)
on Linux, secret-tool puts an entry in place and looks it up; under Wine (--wine)
Credential Manager of the test's prefix holds it, and the commands run through cmd.
No output, no file of the test's home holds the password or its Base64 forms.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from console_tls_end_to_end import MailServer  # noqa: E402
from tls_test_support import make_certificates, secret_forms  # noqa: E402
import tls_test_support  # noqa: E402

USER = "posta.kullanici"
PASSWORD = "Gizli-Parola-42!"
WINE = None  # the wine command, for postaci-send.exe
SECRET_TOOL = shutil.which("secret-tool")


def ended(pid, within=5.0):
    """The process is gone or a zombie waiting for its reaper, within a few seconds."""
    deadline = time.monotonic() + within
    while time.monotonic() < deadline:
        try:
            with open("/proc/%d/stat" % pid) as f:
                if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                    return True
        except FileNotFoundError:
            return True
        time.sleep(0.05)
    return False


def linux_or_windows(linux, windows):
    return windows if WINE else linux


class PasswordSources(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="postaci-password-sources-")
        certificates = make_certificates(os.path.join(cls.folder, "certificates"))
        cls.ca = os.path.join(certificates, "ca.pem")
        out = os.path.join(cls.folder, "received")
        os.mkdir(out)
        cls.server = MailServer(out, "--tls-cert", os.path.join(certificates, "good.pem"), "--tls-key",
                                os.path.join(certificates, "good.key"), "--auth-user", USER + ":" + PASSWORD,
                                "--tls-mode", "starttls")

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="home-", dir=self.folder)
        self.env = {k: v for k, v in os.environ.items() if k != "POSTACI_PASSWORD"}
        self.env.update(HOME=self.home, LC_ALL="tr_TR.UTF-8")
        self.count = len(self.server.messages())
        self.outputs = []

    def tearDown(self):
        for output in self.outputs:
            for secret in secret_forms(USER, PASSWORD):
                self.assertNotIn(secret, output)
        for root, _, names in os.walk(self.home):
            for name in names:
                with open(os.path.join(root, name), "rb") as f:
                    content = f.read().decode(errors="replace")
                for secret in secret_forms(USER, PASSWORD):
                    self.assertNotIn(secret, content, os.path.join(root, name))

    def run_send(self, *extra, timeout=90):
        command = [tls_test_support.ARGUMENTS.send, "--host", "localhost", "--port", str(self.server.port),
                   "--security", "starttls", "--cafile", self.ca, "--user", USER, "--from", "gonderen@ornek.test",
                   "--to", "alici@ornek.test", "--subject", "Rapor", "--body", "Ekte.", "--yes", *extra]
        if WINE:
            command = [WINE] + command
        started = time.monotonic()
        result = subprocess.run(command, env=self.env, stdin=subprocess.DEVNULL, capture_output=True,
                                timeout=timeout)
        result.seconds = time.monotonic() - started
        result.out = result.stdout.decode(errors="replace")
        result.err = result.stderr.decode(errors="replace")
        self.outputs += [result.out, result.err]
        return result

    def new_messages(self):
        return self.server.messages()[self.count:]

    def assert_sent(self, result):
        self.assertEqual(result.returncode, 0, result.out + result.err)
        names = self.new_messages()
        self.assertEqual(len(names), 1)
        with open(os.path.join(self.server.out, names[0]), encoding="utf-8") as f:
            self.assertEqual(json.load(f)["auth_user"], USER)

    def assert_refused(self, result, reason):
        self.assertEqual(result.returncode, 1, result.out + result.err)
        self.assertIn("postaci-send: " + reason + "; nothing was sent", result.err)
        self.assertEqual(result.out, "")  # not even a connection
        self.assertEqual(self.new_messages(), [])

    def test_command_that_prints_the_password(self):
        result = self.run_send("--password-command", linux_or_windows(
            "printf '%s\\n' '" + PASSWORD + "'; echo 'ikinci satır' >&2", "echo " + PASSWORD + "& echo ikinci 1>&2"))
        self.assert_sent(result)
        self.assertIn("ikinci", result.err)  # its error output passed through

    def test_command_that_keeps_printing_lines_gives_its_first(self):
        if WINE:
            self.skipTest("no yes under cmd")
        self.assert_sent(self.run_send("--password-command", "yes '" + PASSWORD + "'"))

    def test_command_that_fails_names_its_status(self):
        result = self.run_send("--password-command", linux_or_windows(
            "echo " + PASSWORD + "; exit 3", "echo " + PASSWORD + "& exit 3"))
        self.assert_refused(result, "the password command failed (exit status 3)")

    def test_command_that_prints_nothing(self):
        result = self.run_send("--password-command", linux_or_windows("true", "rem"))
        self.assert_refused(result, "the password command printed no password")

    def test_command_that_never_ends_is_ended_at_the_bound(self):
        marker = os.path.join(self.home, "child.pid")
        result = self.run_send("--password-command", linux_or_windows(
            "sleep 600 & echo $! > '" + marker + "'; wait", "ping -n 600 127.0.0.1 >nul"))
        self.assert_refused(result, "the password command did not end within 30 s and was ended")
        self.assertGreaterEqual(result.seconds, 29)
        self.assertLess(result.seconds, 60)
        if not WINE:
            with open(marker) as f:
                child = int(f.read())
            self.assertTrue(ended(child), "the command's child outlived the bound")

    def test_command_that_prints_a_gigabyte_is_read_only_to_the_bound(self):
        # Under Wine, cmd cannot produce a gigabyte within the bound (a long "for /L" and a
        # "type" of a large file both stall there): a block without a line end typed three
        # times shows the same bounded read of the Windows reader.
        block = os.path.join(self.home, "block")
        with open(block, "wb") as f:
            f.write(b"x" * 5000)
        command = linux_or_windows("head -c 1073741824 /dev/zero | tr '\\0' x",
                                   "for /L %i in (1,1,3) do @type Z:" + block.replace("/", "\\"))
        result = self.run_send("--password-command", command)
        self.assert_refused(result, "the password command printed 4096 bytes without a line end")
        self.assertLess(result.seconds, 30)

    def store(self, password):
        port = str(self.server.port)
        if WINE:
            self.skipTest("no secret-tool under Wine; the window's suite fills Credential Manager")
        subprocess.run([SECRET_TOOL, "store", "--label=test", "program", "postaci", "user", USER, "host", "localhost",
                        "port", port], input=password.encode(), check=True, timeout=30)

    def lookup(self):
        return subprocess.run([SECRET_TOOL, "lookup", "program", "postaci", "user", USER, "host", "localhost", "port",
                               str(self.server.port)], capture_output=True, timeout=30)

    def test_stored_password_then_forgotten(self):
        self.store(PASSWORD)
        self.assert_sent(self.run_send())
        # Every earlier source wins over the store: a wrong one from a command is refused.
        refused = self.run_send("--password-command", "echo wrong-password")
        self.assertEqual(refused.returncode, 1)
        self.assertIn("Authentication credentials invalid", refused.out)
        forgotten = self.run_send("--forget-password")
        self.assertEqual(forgotten.returncode, 0, forgotten.err)
        self.assertIn("no password is stored for %s at localhost:%d now" % (USER, self.server.port), forgotten.out)
        self.assertEqual(self.lookup().stdout, b"")
        asked = self.run_send()
        self.assertEqual(asked.returncode, 2)  # no source is left without a terminal
        self.assertIn("--user needs a password", asked.err)
        self.assertEqual(len(self.new_messages()), 1)


def main():
    global WINE
    if "--wine" in sys.argv:
        at = sys.argv.index("--wine")
        WINE = sys.argv[at + 1]
        del sys.argv[at:at + 2]
    tls_test_support.run_tests(
        lambda: None if WINE or SECRET_TOOL else "secret-tool is missing (scripts/install-deps)")


if __name__ == "__main__":
    main()
