#!/usr/bin/python3
"""End-to-end sends of postaci-send and of the window against a real SMTP server.

Runs inside a private network namespace (see in_private_network.sh): an aiosmtpd server
listens on 127.0.0.1:25, the port the window always uses; every received message is
parsed with the email package and checked. Every child process has a time limit.
"""
import argparse
import email
import email.policy
import os
import pty
import shutil
import subprocess
import sys
import tempfile
import unittest

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP as SMTPServer

ARGS = None
PLAIN_SUFFIX = " 1_ BU MEAJI PROGRAMDAN SORUMLU KİŞİYE İLETİNİZ."
BCC_SUFFIX = " 2- BU MEAJI PROGRAMDAN SORUMLU KİŞİYE İLETİNİZ."
REFUSED = "yok@ornek.test"


class RecordingHandler:
    def __init__(self):
        self.messages = []

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address == REFUSED:
            return "550 no such user here"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.messages.append((envelope.mail_from, list(envelope.rcpt_tos), envelope.original_content))
        return "250 Message accepted for delivery"


class EndToEnd(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.handler = RecordingHandler()
        cls.controller = Controller(cls.handler, hostname="127.0.0.1", port=25,
                                    server_kwargs={"data_size_limit": 0})
        cls.controller.start()

    @classmethod
    def tearDownClass(cls):
        cls.controller.stop()

    def setUp(self):
        self.handler.messages.clear()
        self.home = tempfile.mkdtemp(prefix="postaci-e2e-")
        self.env = dict(os.environ, HOME=self.home, QT_QPA_PLATFORM="offscreen", LC_ALL="tr_TR.UTF-8")
        self.work = os.path.join(self.home, "work")
        os.mkdir(self.work)

    def tearDown(self):
        shutil.rmtree(self.home, ignore_errors=True)

    def run_program(self, command, stdin=subprocess.DEVNULL):
        return subprocess.run(command, env=self.env, stdin=stdin, capture_output=True, timeout=120)

    def send(self, *options, yes=True):
        command = [ARGS.send, "--host", "127.0.0.1", "--from", "gonderen@ornek.test"] + list(options)
        if yes:
            command.append("--yes")
        return self.run_program(command)

    def attachment(self, name, size):
        data = os.urandom(size)
        path = os.path.join(self.work, name)
        with open(path, "wb") as out:
            out.write(data)
        return path, data

    def only_message(self):
        self.assertEqual(len(self.handler.messages), 1)
        mail_from, rcpt_tos, raw = self.handler.messages[0]
        return mail_from, rcpt_tos, email.message_from_bytes(raw, policy=email.policy.default), raw

    def check_message(self, message, raw, subject, body_lines, attachment_name, attachment_data):
        self.assertEqual(str(message["Subject"]), subject)
        self.assertEqual(message.get_content_type(), "multipart/mixed")
        parts = [p for p in message.iter_parts()]
        files = [p for p in parts if p.get_filename()]
        texts = [p for p in parts if not p.get_filename()]
        self.assertEqual(len(files), 1)
        # The name goes into the part headers as the code page bytes, quoted.
        self.assertIn(b'filename="' + attachment_name.encode("cp1254") + b'"', raw)
        if attachment_name.isascii():
            self.assertEqual(files[0].get_filename(), attachment_name)
        self.assertEqual(files[0].get_payload(decode=True), attachment_data)
        self.assertEqual(len(texts), 1)
        text = texts[0].get_payload(decode=True).decode("cp1254")
        self.assertEqual(text.replace("\r\n", "\n").rstrip("\n").split("\n"), body_lines)
        self.assertNotIn(b"gizli@ornek.test", raw)  # blind copies never in the header block

    def test_console_send_with_turkish_subject_and_attachment(self):
        path, data = self.attachment("özet rapor.bin", 3 * 1024 * 1024 + 17)
        subject = "Şubat ayı raporu: ğüşıöç İĞÜŞÖÇ"
        body = "Merhaba,\n\nEkte rapor var.\nİyi çalışmalar."
        result = self.send("--to", "alici@ornek.test, ikinci@ornek.test", "--bcc", "gizli@ornek.test", "--bcc", "  ",
                           "--subject", subject, "--body", body, "--attach", path, "--new-name", " Müşteri raporu.dat ")
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        self.assertEqual(result.stdout.decode().splitlines(), [
            "Status: Connecting to 127.0.0.1.", "Status: Connected.", "Status: Encoding attachment",
            "Status: Disconnecting.", "Status: Disconnected."])
        mail_from, rcpt_tos, message, raw = self.only_message()
        self.assertEqual(mail_from, "gonderen@ornek.test")
        self.assertEqual(rcpt_tos, ["alici@ornek.test", "ikinci@ornek.test", "gizli@ornek.test"])
        self.assertEqual(message["From"].addresses[0].addr_spec, "gonderen@ornek.test")
        self.assertEqual([a.addr_spec for a in message["To"].addresses], ["alici@ornek.test", "ikinci@ornek.test"])
        self.check_message(message, raw, subject, body.split("\n"), "Müşteri raporu.dat", data)
        with open(os.path.join(self.home, "dokumler", "Müşteri raporu.dat"), "rb") as staged:
            self.assertEqual(staged.read(), data)

    def test_console_refused_recipient_writes_the_failure_line(self):
        result = self.send("--to", REFUSED, "--subject", "Konu", "--body", "x")
        self.assertEqual(result.returncode, 1, result.stderr.decode())
        self.assertEqual(result.stdout.decode().splitlines(), [
            "Status: Connecting to 127.0.0.1.", "Status: Connected.", "HATA VAR:no such user here", PLAIN_SUFFIX,
            "Status: Disconnecting.", "Status: Disconnected."])
        self.assertEqual(self.handler.messages, [])

    def test_console_blind_copy_suffix_and_missing_server(self):
        result = self.run_program([ARGS.send, "--host", "127.0.0.2", "--port", "2626", "--from", "a@b", "--to", "c@d",
                                   "--bcc", "e@f", "--subject", "s", "--yes"])
        self.assertEqual(result.returncode, 1, result.stderr.decode())
        lines = result.stdout.decode().splitlines()
        self.assertEqual(lines[0], "Status: Connecting to 127.0.0.2.")
        self.assertTrue(lines[1].startswith("HATA VAR:"), lines)
        self.assertEqual(lines[-1], "Connection refused." + BCC_SUFFIX)

    def test_console_without_terminal_is_not_confirmed(self):
        result = self.send("--to", "alici@ornek.test", "--subject", "Konu", yes=False)
        self.assertEqual(result.returncode, 3)
        self.assertEqual(result.stdout, b"")
        self.assertEqual(self.handler.messages, [])

    def ask_on_terminal(self, answer):
        """Runs postaci-send without --yes on a pseudo-terminal and types the answer."""
        master, slave = pty.openpty()
        try:
            process = subprocess.Popen([ARGS.send, "--host", "127.0.0.1", "--from", "a@ornek.test", "--to",
                                        "b@ornek.test", "--subject", "Konu"], env=self.env, stdin=slave,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            os.write(master, answer.encode() + b"\n")
            stdout, stderr = process.communicate(timeout=60)
        finally:
            os.close(master)
            os.close(slave)
        return process.returncode, stdout.decode(), stderr.decode()

    def test_console_asks_on_the_terminal(self):
        code, _, stderr = self.ask_on_terminal("h")
        self.assertEqual(code, 3)
        self.assertIn("UYARI:  Mail göndermek istediğinizden emin misiniz ? ", stderr)
        self.assertEqual(self.handler.messages, [])
        code, stdout, _ = self.ask_on_terminal("E")
        self.assertEqual(code, 0)
        self.assertEqual(stdout.splitlines()[-1], "Status: Disconnected.")
        self.assertEqual(len(self.handler.messages), 1)

    def test_console_warnings_send_nothing(self):
        missing = self.send("--to", "alici@ornek.test", "--subject", "Konu", "--attach", os.path.join(self.work, "yok.txt"))
        self.assertEqual(missing.returncode, 2)
        self.assertEqual(missing.stderr.decode(),
                         "UYARI: Gönderilecek Dosya Bulunamadı. Dosya Adını Kontrol Edip Tekrar Deneyiniz.\n")
        no_subject = self.send("--to", "alici@ornek.test", "--subject", "   ")
        self.assertEqual(no_subject.returncode, 2)
        self.assertIn("E-mail Konu Bilgisi Yoktur.", no_subject.stderr.decode())
        self.assertEqual(self.handler.messages, [])

    def test_console_unhandled_failure_goes_to_standard_error(self):
        result = self.send("--to", "<a@x> b@y", "--subject", "Konu")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode(), "postaci-send: @ Outside address\n")
        self.assertEqual(self.handler.messages, [])

    def test_window_send_with_turkish_subject_and_attachment(self):
        path, data = self.attachment("fatura.txt", 70000)
        subject = "Sipariş onayı: çok önemli"
        result = self.run_program([ARGS.window, "127.0.0.1", "gonderen@ornek.test", "alici@ornek.test", subject,
                                   "Sayın yetkili,\nfatura ektedir.\n", path, "", "gizli@ornek.test\n"])
        self.assertEqual(result.returncode, 0, result.stdout.decode() + result.stderr.decode())
        self.assertEqual(result.stdout.decode().splitlines(), [
            "Status: Disconnected.", "Status: Disconnecting.", "Status: Encoding attachment", "Status: Connected.",
            "Status: Connecting to 127.0.0.1."])
        _, rcpt_tos, message, raw = self.only_message()
        self.assertEqual(rcpt_tos, ["alici@ornek.test", "gizli@ornek.test"])
        self.check_message(message, raw, subject, ["Sayın yetkili,", "fatura ektedir."], "fatura.txt", data)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--send", required=True)
    parser.add_argument("--window")
    ARGS, rest = parser.parse_known_args()
    if not ARGS.window:
        del EndToEnd.test_window_send_with_turkish_subject_and_attachment
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
