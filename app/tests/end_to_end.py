#!/usr/bin/python3
"""End-to-end sends of postaci-send and of the window against a real SMTP server.

Runs inside a private network namespace (see in_private_network.sh): an aiosmtpd server
listens on 127.0.0.1:25, the port the window always uses; every received message is
parsed with the email package and checked. Every child process has a time limit.
"""
import argparse
import email
import email.header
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
SMTPUTF8_PORT = 2525  # a second server that offers SMTPUTF8
# Texts no code page holds: Cyrillic, Greek, CJK and emoji.
WORLD_SUBJECT = "Привет 😀 Ελλάς 中文 Şubat"
WORLD_BODY = "Emoji 😀, Привет,\nΕλληνικά, 中文, naïve"
WORLD_SENDER_NAME = "Ελένη 😀 Yılmaz, Ay"


class RecordingHandler:
    def __init__(self):
        self.messages = []
        self.mail_options = []

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address == REFUSED:
            return "550 no such user here"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.mail_options.append(list(envelope.mail_options))
        self.messages.append((envelope.mail_from, list(envelope.rcpt_tos), envelope.original_content))
        return "250 Message accepted for delivery"


class EndToEnd(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.handler = RecordingHandler()
        cls.controller = Controller(cls.handler, hostname="127.0.0.1", port=25,
                                    server_kwargs={"data_size_limit": 0}, enable_SMTPUTF8=False)
        cls.controller.start()
        cls.utf8_controller = Controller(cls.handler, hostname="127.0.0.1", port=SMTPUTF8_PORT,
                                         server_kwargs={"data_size_limit": 0}, enable_SMTPUTF8=True)
        try:
            cls.utf8_controller.start()
        except BaseException:
            cls.controller.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.utf8_controller.stop()
        cls.controller.stop()

    def setUp(self):
        self.handler.messages.clear()
        self.handler.mail_options.clear()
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

    # The one header remark the email package makes: the name parameter of an attachment's
    # Content-Type holds the name as encoded words inside its quotes (the form most readers
    # look for there; the file name proper is the RFC 2231 filename* beside it).
    QUOTED_NAME_REMARKS = {"encoded word inside quoted string", "missing trailing whitespace after encoded-word"}

    # What the email package says of every local part outside ASCII (RFC 6532 headers),
    # also of the one in a message its own SMTPUTF8 policy writes.
    UTF8_LOCAL_PART_REMARKS = {"local-part contains non-ASCII characters)", "Non-ASCII characters found in header token"}

    def assert_no_defects(self, message):
        """The email package found nothing wrong in any part or any header."""
        for part in message.walk():
            self.assertEqual(part.defects, [], part.get_content_type())
            for name, value in part.items():
                remarks = [str(defect) for defect in getattr(value, "defects", [])]
                if hasattr(value, "addresses") and any(not a.username.isascii() for a in value.addresses):
                    remarks = [remark for remark in remarks if remark not in self.UTF8_LOCAL_PART_REMARKS]
                if name == "Content-Type" and part.get_filename():
                    remarks = [remark for remark in remarks if remark not in self.QUOTED_NAME_REMARKS]
                    self.assertEqual(part.get_param("name"), part.get_filename())
                self.assertEqual(remarks, [], name)

    def check_message(self, message, raw, subject, body_lines, attachment_name, attachment_data):
        self.assert_no_defects(message)
        self.assertEqual(str(message["Subject"]), subject)
        self.assertEqual(message.get_content_type(), "multipart/mixed")
        self.assertRegex(str(message["Message-ID"]), r"^<[0-9a-f]+\.[0-9a-f]+@[A-Za-z0-9.-]+>$")
        parts = [p for p in message.iter_parts()]
        files = [p for p in parts if p.get_filename()]
        texts = [p for p in parts if not p.get_filename()]
        self.assertEqual(len(files), 1)
        self.assertEqual(files[0].get_filename(), attachment_name)
        self.assertEqual(files[0].get_payload(decode=True), attachment_data)
        self.assertEqual(len(texts), 1)
        text = texts[0].get_content()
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

    def test_console_turkish_body_without_attachment(self):
        body = "Şubat raporu ektedir.\n.nokta ile başlayan satır\nAyşe"
        result = self.send("--to", "alici@ornek.test", "--subject", "Rapor", "--body", body)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        _, _, message, raw = self.only_message()
        self.assert_no_defects(message)
        self.assertEqual(message.get_content_type(), "text/plain")
        self.assertEqual(message.get_content_charset(), "iso-8859-9")
        self.assertEqual(message["Content-Transfer-Encoding"], "quoted-printable")
        self.assertEqual(message.get_content().replace("\r\n", "\n").rstrip("\n"), body)
        self.assertTrue(all(byte < 0x80 for byte in raw), "every byte of the message is ASCII")

    def test_console_turkish_body_with_attachment_and_dash_euro_subject(self):
        path, data = self.attachment("kaynak.pdf", 100000)
        subject = "Fatura — 1.250 € ödendi"
        body = "Şubat raporu ektedir.\nAyşe"
        result = self.send("--to", "alici@ornek.test", "--subject", subject, "--body", body, "--attach", path,
                           "--new-name", "Şubat raporu.pdf")
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        _, _, message, raw = self.only_message()
        self.check_message(message, raw, subject, body.split("\n"), "Şubat raporu.pdf", data)
        self.assertIn(b"=?windows-1254?Q?", raw)  # the dash and the euro sign need code page 1254
        self.assertIn(b"filename*=utf-8''%C5%9Eubat%20raporu.pdf", raw)

    def test_console_sender_with_a_turkish_name(self):
        result = self.send("--to", "alici@ornek.test", "--subject", "Konu", "--body", "x",
                           "--from", "Ayşe Yılmaz <ayse@example.com.tr>")
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        mail_from, _, message, raw = self.only_message()
        self.assert_no_defects(message)
        self.assertEqual(mail_from, "ayse@example.com.tr")
        self.assertEqual(message["From"].addresses[0].display_name, "Ayşe Yılmaz")
        self.assertEqual(message["From"].addresses[0].addr_spec, "ayse@example.com.tr")
        self.assertIn(b"From: =?iso-8859-9?Q?Ay=FEe_Y=FDlmaz?= <ayse@example.com.tr>\r\n", raw)
        self.assertRegex(str(message["Message-ID"]), r"^<[0-9a-f]+\.[0-9a-f]{1,16}@example\.com\.tr>$")

    def test_console_world_texts_addresses_and_file_names(self):
        """Cyrillic, Greek, CJK and emoji in every text, an international sender and
        recipient, one file attached under its Cyrillic name and one renamed."""
        for file_name, new_name in (("отчет.pdf", None), ("rapor.pdf", "Şubat 📊.pdf")):
            with self.subTest(name=new_name or file_name):
                self.handler.messages.clear()
                self.handler.mail_options.clear()
                path, data = self.attachment(file_name, 50000)
                options = ["--port", str(SMTPUTF8_PORT), "--from", WORLD_SENDER_NAME + " <ayşe@örnek.com.tr>",
                           "--to", "ayşe@örnek.com.tr", "--subject", WORLD_SUBJECT, "--body", WORLD_BODY,
                           "--attach", path] + (["--new-name", new_name] if new_name else [])
                result = self.send(*options)
                self.assertEqual(result.returncode, 0, result.stdout.decode() + result.stderr.decode())
                mail_from, rcpt_tos, message, raw = self.only_message()
                # A-labels on the wire; the local part outside ASCII asks for SMTPUTF8.
                self.assertEqual(mail_from, "ayşe@xn--rnek-4qa.com.tr")
                self.assertEqual(rcpt_tos, ["ayşe@xn--rnek-4qa.com.tr"])
                self.assertIn("SMTPUTF8", self.handler.mail_options[0])
                self.check_message(message, raw, WORLD_SUBJECT, WORLD_BODY.split("\n"), new_name or file_name, data)
                self.assertEqual(message["From"].addresses[0].display_name, WORLD_SENDER_NAME)
                # RFC 6532 headers: the email package keeps the UTF-8 of a local part as
                # escaped bytes, so the address is checked in the raw header block.
                header_block = raw.split(b"\r\n\r\n", 1)[0]
                self.assertIn(" <ayşe@xn--rnek-4qa.com.tr>\r\n".encode(), header_block)
                self.assertIn("\r\nTo: ayşe@xn--rnek-4qa.com.tr\r\n".encode(), header_block)
                attachment = [p for p in message.iter_parts() if p.get_filename()][0]
                self.assertEqual(attachment.get_content_type(), "application/pdf")
                text = [p for p in message.iter_parts() if not p.get_filename()][0]
                self.assertEqual(text.get_content_charset(), "utf-8")

    def test_console_subject_whose_first_encoded_word_is_long_reads_back_as_typed(self):
        # The first encoded word stays beside "Subject:": a fold right after the name would
        # be read as a leading blank.
        subject = WORLD_SUBJECT
        result = self.send("--to", "alici@ornek.test", "--subject", subject, "--body", "x")
        self.assertEqual(result.returncode, 0, result.stdout.decode() + result.stderr.decode())
        self.assertEqual(str(self.only_message()[2]["Subject"]), subject)

    def test_console_long_sender_name_reads_back_as_typed(self):
        # A name longer than one Q word goes out in the shorter B form, one word, which the
        # email package reads as typed (it joins the encoded words of a name with a space).
        name = "Ελένη 😀 Yılmaz, Ayşe"
        result = self.send("--to", "alici@ornek.test", "--subject", "Konu", "--body", "x", "--from", name + " <a@ornek.test>")
        self.assertEqual(result.returncode, 0, result.stdout.decode() + result.stderr.decode())
        self.assertEqual(self.only_message()[2]["From"].addresses[0].display_name, name)

    def test_console_name_of_several_encoded_words_is_cut_at_blanks(self):
        # RFC 2047 6.2: white space between adjacent encoded words is dropped, so each word
        # ends after a blank of the name and holds whole characters.
        name = "Ελένη 😀 Yılmaz, Ayşe Çiçekçioğlu Şahinoğlu Öztürkmenoğulları"
        result = self.send("--to", "alici@ornek.test", "--subject", "Konu", "--body", "x", "--from", name + " <a@ornek.test>")
        self.assertEqual(result.returncode, 0, result.stdout.decode() + result.stderr.decode())
        raw = self.only_message()[3]
        header = email.message_from_bytes(raw, policy=email.policy.compat32)["From"]
        self.assertGreater(header.count("=?utf-8?"), 1, header)
        self.assertEqual(str(email.header.make_header(email.header.decode_header(header))), name + " <a@ornek.test>")

    def test_console_international_local_part_needs_smtputf8(self):
        result = self.send("--to", "ğ@örnek.com.tr", "--subject", "Konu", "--body", "x")
        self.assertEqual(result.returncode, 1, result.stdout.decode() + result.stderr.decode())
        self.assertIn('HATA VAR:The address "ğ@örnek.com.tr" cannot be sent: the server does not accept '
                      "international addresses (SMTPUTF8).", result.stdout.decode())
        self.assertEqual(self.handler.messages, [])
        result = self.send("--port", str(SMTPUTF8_PORT), "--to", "ğ@örnek.com.tr", "--subject", "Konu", "--body", "x")
        self.assertEqual(result.returncode, 0, result.stdout.decode() + result.stderr.decode())
        self.assertEqual(self.only_message()[1], ["ğ@xn--rnek-4qa.com.tr"])

    def test_console_sender_name_with_a_comma_is_kept_whole(self):
        result = self.send("--to", "veli@ornek.test (Veli, Muhasebe)", "--subject", "Konu", "--body", "x",
                           "--from", 'Yılmaz, Ayşe "AY" <ayse@ornek.test>')
        self.assertEqual(result.returncode, 0, result.stdout.decode() + result.stderr.decode())
        _, rcpt_tos, message, _ = self.only_message()
        self.assert_no_defects(message)
        self.assertEqual(message["From"].addresses[0].display_name, 'Yılmaz, Ayşe "AY"')
        self.assertEqual(rcpt_tos, ["veli@ornek.test"])
        self.assertEqual(message["To"].addresses[0].display_name, "Veli, Muhasebe")

    def test_console_sender_with_two_addresses_is_refused(self):
        result = self.send("--to", "alici@ornek.test", "--subject", "Konu", "--body", "x",
                           "--from", "a@ornek.test, b@ornek.test")
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stderr.decode(),
                         "UYARI: Gönderen E-mail Bilgisi Geçersiz. Tek Bir E-mail Adresi Yazıp Tekrar Deneyiniz.\n")
        self.assertEqual(self.handler.messages, [])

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

    def test_window_pasted_emoji_subject_and_cyrillic_file_name(self):
        # The subject comes through the clipboard (a surrogate pair for the emoji in the
        # view's UTF-16), the file by its Cyrillic path; both reach the reader as typed.
        subject = "Отчёт 📊 за Şubat 😀"
        path, data = self.attachment("отчет.pdf", 30000)
        result = self.run_program([ARGS.window, "--paste-subject", "127.0.0.1", "gonderen@ornek.test",
                                   "alici@ornek.test", subject, "Привет,\nотчет ektedir.\n", path, ""])
        self.assertEqual(result.returncode, 0, result.stdout.decode() + result.stderr.decode())
        _, rcpt_tos, message, raw = self.only_message()
        self.assertEqual(rcpt_tos, ["alici@ornek.test"])
        self.check_message(message, raw, subject, ["Привет,", "отчет ektedir."], "отчет.pdf", data)
        attachment = [p for p in message.iter_parts() if p.get_filename()][0]
        self.assertEqual(attachment.get_content_type(), "application/pdf")


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--send", required=True)
    parser.add_argument("--window")
    ARGS, rest = parser.parse_known_args()
    if not ARGS.window:
        del EndToEnd.test_window_send_with_turkish_subject_and_attachment
        del EndToEnd.test_window_pasted_emoji_subject_and_cyrillic_file_name
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
