#!/usr/bin/python3
"""End-to-end sends of postaci-send.exe under Wine against a real SMTP server on loopback.

The server (aiosmtpd) and the failing peers stay Linux processes; the Windows program
reaches them through Wine's Winsock on 127.0.0.1. Every send is made twice, by the Windows
program and by the Linux build of the same sources, and the two must agree: the received
bytes (apart from Date, Message-ID and the MIME boundary, which differ from send to send),
the status lines and the exit status. Every child process has a time limit. WINEPREFIX
names the prefix (its wineserver should already run).
"""
import argparse
import email
import email.header
import email.policy
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest

from loopback_port import LoopbackController
from tls_verdicts import PASSWORD, Program, ScriptedTlsServer, make_all_certificates
from windows_test_support import REFUSED, WORLD_BODY, WORLD_SENDER_NAME, WORLD_SUBJECT, RecordingHandler

ARGS = None
LIMIT = 120


def comparable(raw):
    """The message without what differs between two sends of the same input."""
    raw = re.sub(rb"(?im)^(Date|Message-ID): .*(\r\n[ \t].*)*\r\n", rb"\1: <varies>\r\n", raw)
    for boundary in set(re.findall(rb'boundary="([^"]+)"', raw)):
        raw = raw.replace(boundary, b"<boundary>")
    return raw


def windows_path(path):
    """The path as a Windows program under Wine names it (drive Z: is the Unix root)."""
    return "Z:" + path.replace("/", "\\")


class SilentListener:
    """A loopback listener whose accept queue is full: a further connect is never answered."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(0)
        self.port = self.listener.getsockname()[1]
        self.fillers = []
        for _ in range(64):
            filler = socket.socket()
            filler.setblocking(False)
            filler.connect_ex(("127.0.0.1", self.port))
            self.fillers.append(filler)
            probe = socket.socket()
            probe.settimeout(0.2)
            answered = probe.connect_ex(("127.0.0.1", self.port)) == 0
            probe.close()
            if not answered:
                return
        raise RuntimeError("could not fill the accept queue")

    def close(self):
        for s in self.fillers + [self.listener]:
            s.close()


class WindowsEndToEnd(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.handler = RecordingHandler()
        cls.controller = LoopbackController(cls.handler, server_kwargs={"data_size_limit": 0}, enable_SMTPUTF8=True)
        cls.controller.start()
        cls.port = cls.controller.port
        cls.staging = os.path.join(os.environ["WINEPREFIX"], "drive_c", "dokumler")

    @classmethod
    def tearDownClass(cls):
        cls.controller.stop()

    def setUp(self):
        self.handler.messages.clear()
        self.home = tempfile.mkdtemp(prefix="postaci-win-e2e-")
        self.env = dict(os.environ, HOME=self.home, LANG="tr_TR.UTF-8", LC_ALL="tr_TR.UTF-8", WINEDEBUG="-all")

    def tearDown(self):
        shutil.rmtree(self.home, ignore_errors=True)

    def run_both(self, options, port=None, attach=None):
        """Runs the Linux and the Windows program with the same options; returns both results
        as (exit status, stdout lines, stderr text, received messages)."""
        results = []
        for windows in (False, True):
            self.handler.messages.clear()
            command = [ARGS.wine, ARGS.send_exe] if windows else [ARGS.send_linux]
            command += ["--host", "127.0.0.1", "--port", str(port or self.port), "--from", "gonderen@ornek.test"]
            command += options + ["--yes"]
            if attach:
                command += ["--attach", windows_path(attach) if windows else attach]
            done = subprocess.run(command, env=self.env, stdin=subprocess.DEVNULL, capture_output=True, timeout=LIMIT)
            stdout = done.stdout.decode()
            if windows:
                self.assertNotIn("\n", stdout.replace("\r\n", ""), "the console writes CR LF line ends")
            results.append((done.returncode, stdout.splitlines(), done.stderr.decode().replace("\r\n", "\n"),
                            list(self.handler.messages)))
        return results

    def test_turkish_subject_and_3_mib_attachment_under_a_turkish_name_match_the_linux_bytes(self):
        data = os.urandom(3 * 1024 * 1024)
        path = os.path.join(self.home, "özet rapor.bin")
        with open(path, "wb") as out:
            out.write(data)
        subject = "Şubat ayı raporu: ğüşıöç İĞÜŞÖÇ"
        options = ["--to", "Çağrı Öz <alici@ornek.test>, ikinci@ornek.test", "--bcc", "gizli@ornek.test", "--subject", subject,
                   "--body", "Merhaba,\n\nEkte rapor var.\nİyi çalışmalar.", "--new-name", "Müşteri raporu.dat"]
        linux, windows = self.run_both(options, attach=path)
        self.assertEqual(windows[0], 0, windows[2])
        self.assertEqual(windows[:3], linux[:3])
        self.assertEqual(windows[1], ["Status: Connecting to 127.0.0.1.", "Status: Connected.",
                                      "Status: Encoding attachment", "Status: Disconnecting.", "Status: Disconnected."])
        (linux_from, linux_to, linux_raw), = linux[3]
        (windows_from, windows_to, windows_raw), = windows[3]
        self.assertEqual((windows_from, windows_to), (linux_from, linux_to))
        self.assertEqual(windows_to, ["alici@ornek.test", "ikinci@ornek.test", "gizli@ornek.test"])
        # The Turkish name in code page 1254 as an RFC 2231 parameter (ISO-8859-9 holds the same bytes).
        self.assertIn(b"filename*=utf-8''M%C3%BC%C5%9Fteri%20raporu.dat", windows_raw)
        self.assertIn(b"\r\nTo: =?iso-8859-9?Q?=C7a=F0r=FD_=D6z?= <alici@ornek.test>, ikinci@ornek.test\r\n", windows_raw)
        self.assertEqual(comparable(windows_raw), comparable(linux_raw))
        with open(os.path.join(self.staging, "Müşteri raporu.dat"), "rb") as staged:
            self.assertEqual(staged.read(), data, "staged under C:\\dokumler with its Turkish name")

    def test_world_texts_international_addresses_and_file_names_match_the_linux_bytes(self):
        # Cyrillic, Greek, CJK and emoji in the subject, the sender's name, the body and the
        # file name; the local part outside ASCII goes out with SMTPUTF8, the domain as its
        # A-label. The Windows program takes its arguments and the file name as UTF-16.
        for file_name, new_name in (("отчет.pdf", None), ("rapor.pdf", "Şubat 📊.pdf")):
            with self.subTest(name=new_name or file_name):
                data = os.urandom(50000)
                path = os.path.join(self.home, file_name)
                with open(path, "wb") as out:
                    out.write(data)
                options = ["--from", WORLD_SENDER_NAME + " <ayşe@örnek.com.tr>", "--to", "ayşe@örnek.com.tr",
                           "--subject", WORLD_SUBJECT, "--body", WORLD_BODY] + (["--new-name", new_name] if new_name else [])
                linux, windows = self.run_both(options, attach=path)
                self.assertEqual(windows[0], 0, windows[2])
                self.assertEqual(windows[:3], linux[:3])
                (linux_from, linux_to, linux_raw), = linux[3]
                (windows_from, windows_to, windows_raw), = windows[3]
                self.assertEqual((windows_from, windows_to), ("ayşe@xn--rnek-4qa.com.tr", ["ayşe@xn--rnek-4qa.com.tr"]))
                self.assertEqual((windows_from, windows_to), (linux_from, linux_to))
                self.assertEqual(comparable(windows_raw), comparable(linux_raw))
                message = email.message_from_bytes(windows_raw, policy=email.policy.default)
                self.assertEqual(str(message["Subject"]), WORLD_SUBJECT)
                self.assertEqual(message["From"].addresses[0].display_name, WORLD_SENDER_NAME)
                files = [part for part in message.iter_parts() if part.get_filename()]
                self.assertEqual([part.get_filename() for part in files], [new_name or file_name])
                self.assertEqual(files[0].get_content_type(), "application/pdf")
                self.assertEqual(files[0].get_payload(decode=True), data)
                text = [part for part in message.iter_parts() if not part.get_filename()][0]
                self.assertEqual(text.get_content().replace("\r\n", "\n").rstrip("\n"), WORLD_BODY)

    def test_refused_recipient_gives_the_same_texts(self):
        linux, windows = self.run_both(["--to", REFUSED, "--subject", "Konu", "--body", "x"])
        self.assertEqual(windows[0], 1)
        self.assertEqual(windows[:3], linux[:3])
        self.assertIn("HATA VAR:no such user here", windows[1])
        self.assertEqual(windows[3], [])

    def test_refused_connection_gives_the_same_texts(self):
        closed = socket.socket()
        closed.bind(("127.0.0.1", 0))  # bound, never listening: every connect is refused
        try:
            linux, windows = self.run_both(["--to", "alici@ornek.test", "--subject", "Konu"],
                                           port=closed.getsockname()[1])
        finally:
            closed.close()
        self.assertEqual(windows[0], 1)
        self.assertEqual(windows[:3], linux[:3])
        self.assertEqual(windows[1][1:3], ["HATA VAR:Socket Error # 10061", "Connection refused."
                                           + " 1_ BU MEAJI PROGRAMDAN SORUMLU KİŞİYE İLETİNİZ."])

    def test_unanswered_connect_times_out_with_the_same_texts(self):
        silent = SilentListener()
        try:
            linux, windows = self.run_both(["--to", "alici@ornek.test", "--subject", "Konu"], port=silent.port)
        finally:
            silent.close()
        self.assertEqual(windows[0], 1)
        self.assertEqual(windows[:3], linux[:3])
        self.assertTrue(windows[1][1].startswith("HATA VAR:Connect timed out."), windows[1])


class WindowsTlsEndToEnd(unittest.TestCase):
    """postaci-send.exe over STARTTLS and TLS from the first byte with --cafile, logging in
    with PLAIN and with LOGIN, against the Linux build: the same status lines and exit
    status, the same message bytes (apart from Date, Message-ID and the boundary)."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="postaci-win-tls-")
        cls.certificates = make_all_certificates(os.path.join(cls.folder, "certificates"))
        cls.ca = os.path.join(cls.certificates, "ca.pem")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="home-", dir=self.folder)

    def serve(self, **options):
        server = ScriptedTlsServer(os.path.join(self.certificates, "good.pem"),
                                   os.path.join(self.certificates, "good.key"), **options)
        self.addCleanup(server.stop)
        return server

    def send_both(self, server, security, extra=()):
        results = []
        for program in (Program(ARGS.send_linux), Program(ARGS.send_exe, ARGS.wine)):
            before = len(server.records)
            code, stdout, elapsed = program.run(self.home, "localhost", server.port, security, self.ca,
                                                extra=extra)
            # Wine's Schannel speaks TLS 1.2 at most: the version is not compared.
            lines = [re.sub(r"^Status: TLS 1\.\d with ", "Status: TLS with ", line) for line in stdout.splitlines()]
            results.append((code, lines, elapsed, server.records[before:]))
        return results

    def test_starttls_and_tls_with_plain_and_login_match_the_linux_build(self):
        for security, mechanisms in (("starttls", "PLAIN LOGIN"), ("tls", "LOGIN")):
            with self.subTest(security=security, mechanisms=mechanisms):
                server = self.serve(mode="starttls" if security == "starttls" else "tls", mechanisms=mechanisms)
                linux, windows = self.send_both(server, security)
                self.assertEqual(windows[0], 0, windows[1])
                self.assertEqual(windows[:2], linux[:2])
                (linux_record,), (windows_record,) = linux[3], windows[3]
                self.assertEqual(windows_record["auth"], [PASSWORD])
                self.assertEqual(windows_record["mechanism"], [mechanisms.split()[0]])
                self.assertEqual(windows_record["mail"], linux_record["mail"])
                message = email.message_from_bytes(windows_record["message"])
                self.assertEqual(str(email.header.make_header(email.header.decode_header(message["Subject"]))),
                                 "Şifreli rapor")
                self.assertEqual(comparable(windows_record["message"]), comparable(linux_record["message"]))

    def test_server_that_stops_reading_during_data_ends_within_the_write_bound(self):
        server = self.serve(after_data="stall")
        body = os.path.join(self.home, "govde.txt")
        with open(body, "w", encoding="utf-8") as f:
            f.write(("Uzun bir satır " * 60 + "\n") * 8000)  # ~7 MB: more than the socket buffers hold
        results = []
        for program in (Program(ARGS.send_linux), Program(ARGS.send_exe, ARGS.wine)):
            code, stdout, elapsed = program.run(self.home, "localhost", server.port, "starttls", self.ca,
                                                extra=["--timeout", "3", "--body-file", program.path(body)])
            results.append((code, [line for line in stdout.splitlines() if line.startswith("HATA VAR:")], elapsed))
        linux, windows = results
        self.assertEqual(windows[0], 1)
        self.assertEqual(windows[:2], linux[:2])
        self.assertLess(windows[2], 3 + 20, "the write ends at its bound of 3 s (plus Wine's start)")


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--send-exe", required=True)
    parser.add_argument("--send-linux", required=True)
    parser.add_argument("--wine", default="wine")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
