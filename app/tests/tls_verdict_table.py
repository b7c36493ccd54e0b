#!/usr/bin/python3
"""The verdict of postaci-send on each kind of server certificate, against the Linux build
or the Windows build under Wine: the same table, the same certificates (made with the
openssl command line at test time), the same verdicts.

A row that accepts must show the password reaching the server (and the message); a row
that refuses must show no AUTH and no MAIL at the server (and its text on standard
output). The renegotiating server is renegotiating_tls_relay.c, compiled here, in front
of the scripted server; the others are Python TLS servers on loopback.

  tls_verdict_table.py --send POSTACI_SEND [--wine WINE]
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

from tls_verdicts import PASSWORD, Program, ScriptedTlsServer, make_all_certificates

ARGS = None
HERE = os.path.dirname(os.path.abspath(__file__))
ACCEPT, REFUSE = "accept", "refuse"
NOT_TRUSTED = "HATA VAR:TLS failure: the server's certificate is not trusted ("

# name, server chain, its key, --cafile (None: the system's roots), --host, verdict,
# the text a refusal shows on standard output.
CERTIFICATE_ROWS = [
    ("1a leaf of a CA in no store, no --cafile", "outsider", "outsider", None, "localhost", REFUSE, NOT_TRUSTED),
    ("1b forged leaf naming a system root, no --cafile", "forged", "forged", None, "localhost", REFUSE, NOT_TRUSTED),
    ("2 extended key usage clientAuth only", "clientonly", "clientonly", "ca", "localhost", REFUSE, NOT_TRUSTED),
    ("3 root alone in the file, leaf + intermediate sent", "chained-with-intermediate", "chained", "root",
     "localhost", ACCEPT, None),
    ("4 a server's own certificate in the file signed the leaf", "byleaf", "byleaf", "good", "localhost", REFUSE,
     NOT_TRUSTED),
    ("5a only DNS:127.0.0.1 for --host 127.0.0.1", "dnsaddress", "dnsaddress", "ca", "127.0.0.1", REFUSE,
     "HATA VAR:TLS failure: the server's certificate is not issued for 127.0.0.1."),
    ("5b IP:127.0.0.1 for --host 127.0.0.1", "ipaddress", "ipaddress", "ca", "127.0.0.1", ACCEPT, None),
    ("6 DNS:*.test for --host example.test", "wildtld", "wildtld", "ca", "example.test", REFUSE,
     "HATA VAR:TLS failure: the server's certificate is not issued for example.test."),
    ("6 control: DNS:*.example.test for --host mail.example.test", "wildgood", "wildgood", "ca",
     "mail.example.test", ACCEPT, None),
]


class VerdictTable(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="postaci-verdicts-")
        cls.certificates = make_all_certificates(os.path.join(cls.folder, "certificates"))
        cls.program = Program(ARGS.send, ARGS.wine)
        cls.hosts = os.path.join(cls.folder, "hosts")
        with open(cls.hosts, "w") as f:
            f.write("127.0.0.1 localhost\n127.0.0.1 example.test mail.example.test\n")
        # Row 6 names its host in a private mount namespace's /etc/hosts; where none can be
        # made (a chroot's root cannot be made private), that row cannot run.
        cls.private_mounts = subprocess.run(["unshare", "-m", "true"], stdin=subprocess.DEVNULL,
                                            capture_output=True, timeout=30).returncode == 0
        cls.verdicts = []

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)
        print("\n".join(cls.verdicts), file=sys.stderr)

    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="home-", dir=self.folder)
        self.servers = []

    def tearDown(self):
        for server in self.servers:
            server.stop()

    def pem(self, name):
        return os.path.join(self.certificates, name + ".pem")

    def key(self, name):
        return os.path.join(self.certificates, name + ".key")

    def server(self, chain, key, **options):
        server = ScriptedTlsServer(self.pem(chain) if chain else None, self.key(key) if key else None, **options)
        self.servers.append(server)
        return server

    def note(self, row, code, stdout):
        verdict = ACCEPT if code == 0 else REFUSE
        last = [line for line in stdout.splitlines() if line.startswith("HATA VAR:")]
        self.verdicts.append("%-58s %s %s" % (row, verdict, last[0] if last else ""))

    def assert_accepted(self, row, server, code, stdout):
        self.note(row, code, stdout)
        self.assertEqual(code, 0, stdout)
        record, = server.records
        self.assertEqual(record["auth"], [PASSWORD], "the password reached the server")
        self.assertEqual(len(record["mail"]), 1)
        self.assertIn("Birinci sat".encode(), record["message"])

    def assert_refused(self, row, server, code, stdout, text):
        self.note(row, code, stdout)
        self.assertEqual(code, 1, stdout)
        if text:
            self.assertIn(text, stdout)
        for record in server.records:
            self.assertEqual(record["auth"], [], "no AUTH reached the server")
            self.assertEqual(record["mail"], [], "no MAIL reached the server")

    def test_certificate_rows(self):
        for row, chain, key, cafile, host, verdict, text in CERTIFICATE_ROWS:
            with self.subTest(row=row):
                if chain == "forged" and not os.path.exists(self.pem("forged")):
                    self.skipTest("no system root to name")
                if host.endswith("example.test") and not self.private_mounts:
                    self.skipTest("no private mount namespace to name the test host in")
                server = self.server(chain, key)
                code, stdout, _ = self.program.run(self.home, host, server.port, "starttls",
                                                   self.pem(cafile) if cafile else None,
                                                   hosts_file=self.hosts if host.endswith("example.test") else None)
                if verdict == ACCEPT:
                    self.assert_accepted(row, server, code, stdout)
                else:
                    self.assert_refused(row, server, code, stdout, text)

    def relay(self, backend, new, when):
        """renegotiating_tls_relay in front of backend: good first, then new."""
        binary = os.path.join(self.folder, "renegotiating_tls_relay")
        if not os.path.exists(binary):
            subprocess.run(["cc", "-O1", "-o", binary, os.path.join(HERE, "renegotiating_tls_relay.c"), "-lssl",
                            "-lcrypto"], check=True, timeout=120)
        process = subprocess.Popen([binary, self.pem("good"), self.key("good"), self.pem(new), self.key(new),
                                    str(backend.port), when], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (process.send_signal(signal.SIGTERM), process.wait(timeout=10)))
        return int(process.stdout.readline())

    def test_7_renegotiation_in_the_middle_of_the_message_goes_on(self):
        row = "7a TLS 1.2 renegotiation (resumed) in the message"
        if ARGS.wine:
            # Wine 8 holds back its new ClientHello (SEC_E_INCOMPLETE_MESSAGE, no output)
            # and then fails on the server's data still in flight; a bare Schannel client
            # of the documented steps fails the same way.
            self.skipTest("known Wine limitation: Wine 8's Schannel cannot finish a renegotiation the server "
                          "asks for while data flows (SEC_E_INTERNAL_ERROR, 0x80090304)")
        backend = self.server(None, None, mode="relayed")
        port = self.relay(backend, "good", "body")
        code, stdout, _ = self.program.run(self.home, "localhost", port, "tls", self.pem("ca"))
        self.assert_accepted(row, backend, code, stdout)

    def test_7_renegotiation_to_a_certificate_that_fails_ends_before_the_message(self):
        row = "7b TLS 1.2 renegotiation at DATA to another name"
        backend = self.server(None, None, mode="relayed")
        port = self.relay(backend, "wrongname", "data")
        code, stdout, _ = self.program.run(self.home, "localhost", port, "tls", self.pem("ca"))
        self.note(row, code, stdout)
        self.assertEqual(code, 1, stdout)
        if not ARGS.wine:  # Wine's TLS library refuses a changed server identity itself
            self.assertIn("HATA VAR:TLS failure: the server's certificate is not issued for localhost.", stdout)
        record, = backend.records
        self.assertIsNone(record["message"], "no byte of the message went out")

    def test_8_closing_alert_after_the_end_mark_is_seen_at_once(self):
        row = "8 close_notify after the end mark, TCP left open"
        server = self.server("good", "good", after_data="close_notify")
        code, stdout, elapsed = self.program.run(self.home, "localhost", server.port, "starttls", self.pem("ca"))
        self.note(row, code, stdout)
        self.assertEqual(code, 1, stdout)
        self.assertIn("HATA VAR:Connection Closed Gracefully.", stdout)
        self.assertLess(elapsed, 30, "seen at once, not at the reply bound of 10 minutes")

    def test_9_unusable_certificate_files_are_refused_before_connecting(self):
        server = self.server("good", "good")
        for row, name, cause in (("9a --cafile of 300 MB", "huge", "larger than 4 MiB"),
                                 ("9b --cafile naming a folder", "folder", "not a regular file"),
                                 ("9c --cafile naming no file", "missing", "No such file or directory")):
            with self.subTest(row=row):
                path = self.pem(name)
                code, stdout, _ = self.program.run(self.home, "localhost", server.port, "starttls", path)
                self.note(row, code, stdout)
                self.assertEqual(code, 1, stdout)
                self.assertIn('HATA VAR:TLS failure: cannot use the certificate file "%s" (%s).'
                              % (self.program.path(path), cause), stdout)
                self.assertEqual(server.records, [], "refused before connecting")


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--send", required=True)
    parser.add_argument("--wine")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
