#!/usr/bin/python3
"""The settings dialog "Ayarlar" and the password prompt of the Win32 window under Wine.

The driver opens the dialog with Alt+A from the main window, reads what it shows, types
into it as a keyboard would, closes it with Escape and with Enter, and sends through an
aiosmtpd server on loopback (a Linux process): with the password given in the dialog, with
the prompt cancelled, with the prompt answered and without a login. The settings saved on
closing are read back from the INI file beside the driver; no password may show in it or
in anything the driver printed. Every wait has a time limit. WINEPREFIX names the prefix.
"""
import os
import subprocess
import sys
import unittest

from aiosmtpd.smtp import AuthResult

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import win32_smoke  # noqa: E402 (its Xvfb and its command line: --driver, --wine)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
from windows_test_support import RecordingHandler  # noqa: E402

USER, PASSWORD = "ayşe", "gizli Şifre-1"
USER2, PASSWORD2 = "mehmet", "İkinci-parola"
CAFILE = "C:\\sertifikalar\\kök.pem"
NO_TLS = "The login needs TLS: the password is not sent over a connection without it."


class Win32SettingsDialog(unittest.TestCase):
    def setUp(self):
        self.handler = RecordingHandler()
        # The server offers AUTH without TLS and records every attempt: the client must make none.
        self.logins = []

        def authenticator(server, session, envelope, mechanism, auth_data):
            self.logins.append(mechanism)
            return AuthResult(success=False)

        self.port = win32_smoke.start_server(self, self.handler, authenticator=authenticator,
                                             auth_require_tls=False).port
        self.display = win32_smoke.display_for(self)
        self.env = dict(os.environ, DISPLAY=self.display, LANG="tr_TR.UTF-8", LC_ALL="tr_TR.UTF-8", WINEDEBUG="-all")
        self.settings = os.path.splitext(win32_smoke.ARGS.driver)[0] + ".ini"
        with open(self.settings, "wb") as ini:
            ini.write(b"[SMTP]\r\nHost=127.0.0.1\r\nUser=eski\r\n")
        self.addCleanup(os.remove, self.settings)

    def run_driver(self):
        driver = win32_smoke.start_helper(self, [win32_smoke.ARGS.wine, win32_smoke.ARGS.driver, str(self.port), "gonderen@ornek.test", "alici@ornek.test",
                                   USER, PASSWORD, USER2, PASSWORD2, CAFILE],
                                  env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        stdout, stderr = win32_smoke.communicate_within(self, driver, 150)
        self.assertEqual(driver.returncode, 0, stdout.decode() + stderr.decode())
        for secret in (PASSWORD, PASSWORD2):
            for encoding in ("utf-8", "cp1254", "utf-16-le"):
                self.assertNotIn(secret.encode(encoding), stdout + stderr)
        shown = {}
        for line in stdout.decode().split("\n"):
            name, _, value = line.rstrip("\r").partition(": ")
            shown[name] = value
        return shown

    def test_dialog_and_prompt_follow_the_keyboard_and_the_settings_reach_the_send_and_the_file(self):
        shown = self.run_driver()
        port = str(self.port)
        expected = {
            "settings tab stop": "no",
            "settings caption": "&Ayarlar",
            # Loaded from the file; the empty port shows the mode's port.
            # "Parolayı hatırla" is off at first and can be used: Credential Manager is there.
            "first shown": "title=Ayarlar port= placeholder=25 security=Yok user=eski cafile= password-empty=yes remember=off enabled=yes note=hidden",
            "first focus": "edtPort",
            "first password hidden": "yes",
            "first after two downs": "SSL/TLS placeholder=465",
            "first typed port": port,  # letters and signs are not taken
            # Escape: nothing changes, and the keyboard is back where it was.
            "first closed": "port=0 security=none user=eski cafile= remember=0",
            "first focus after": "ledFrom",
            "second shown": "title=Ayarlar port= placeholder=25 security=Yok user=eski cafile= password-empty=yes remember=off enabled=yes note=hidden",
            "second closed": f"port={port} security=none user={USER} cafile={CAFILE} remember=1",
            "second focus after": "ledFrom",
            "second password left in the field": "0",
            # The dialog's password is held: no prompt; without TLS it is not sent.
            "held prompt": "none",
            "held outcome": "failed",
            # The box stays as the last Tamam left it.
            "third shown": f"title=Ayarlar port={port} placeholder=25 security=Yok user={USER} cafile={CAFILE} password-empty=yes remember=on enabled=yes note=hidden",
            "third closed": f"port={port} security=none user={USER2} cafile={CAFILE} remember=1",
            # Another user: asked; Escape sends nothing.
            "cancelled prompt": f"Parola | {USER2} için parola:",
            "cancelled prompt focus": "edtPassword",
            "cancelled prompt hidden": "yes",
            "cancelled outcome": "not-confirmed",
            "answered prompt": f"Parola | {USER2} için parola:",
            "answered prompt hidden": "yes",
            "answered outcome": "failed",
            "fourth closed": f"port={port} security=none user= cafile={CAFILE} remember=1",
            "plain prompt": "none",
            "plain outcome": "sent",
        }
        for name, value in expected.items():
            self.assertEqual(shown.get(name), value, name)
        self.assertIn(NO_TLS, shown["held status"])
        self.assertIn(NO_TLS, shown["answered status"])
        # No password went out in the clear; only the send without a login reached the server,
        # on the port typed in the dialog.
        self.assertEqual(self.logins, [])
        self.assertEqual(len(self.handler.messages), 1)
        self.assertEqual(self.handler.messages[0][:2], ("gonderen@ornek.test", ["alici@ornek.test"]))
        with open(self.settings, "rb") as saved:
            settings = saved.read().replace(b"\r\n", b"\n")
        self.assertIn(b"Host=127.0.0.1\n", settings)
        self.assertIn(f"Port={port}\n".encode(), settings)
        self.assertIn(b"User=\n", settings)
        self.assertIn(f"CAFile={CAFILE}\n".encode("cp1254"), settings)
        self.assertNotIn(b"Security=", settings)
        # Only whether the box is on; no login succeeded, so nothing was stored.
        self.assertIn(b"RememberPassword=1\n", settings)
        for secret in (PASSWORD, PASSWORD2):
            self.assertNotIn(secret.encode("cp1254"), settings)


if __name__ == "__main__":
    win32_smoke.main()
