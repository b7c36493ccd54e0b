#!/usr/bin/python3
"""postaci-send with --security, --user, --cafile and its password sources, end to end.

aiosmtpd (smtp/tests/mail_server.py) runs on free loopback ports with certificates that
make_test_certificates.sh makes into a temporary folder: one server with STARTTLS, one
with TLS from the first byte, both checking the login's password, and one in the clear
offering a login. Every message received is parsed and compared with what was sent, and
no output of postaci-send (standard output, standard error, the terminal) holds the
password or its Base64 forms. Every child process has a time limit.
"""
import json
import os
import pty
import select
import shutil
import signal
import subprocess
import tempfile
import termios
import time
import unittest

from tls_test_support import SESSION_TESTS, make_certificates, run_tests, secret_forms
import tls_test_support

USER = "posta.kullanici"
PASSWORD = "Gizli-Parola-42!"


class MailServer:
    """mail_server.py as a child process; stopped by its PID."""

    def __init__(self, out, *arguments):
        self.out = out
        self.process = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(SESSION_TESTS, "mail_server.py"), "--port", "0", "--out", out,
             "--lifetime", "240", *arguments], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        ready, _, _ = select.select([self.process.stdout], [], [], 20)
        if not ready:
            self.stop()
            raise RuntimeError("mail_server.py printed no port in time")
        self.port = int(self.process.stdout.readline())

    def messages(self):
        return sorted(name for name in os.listdir(self.out) if name.endswith(".json"))

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(timeout=5)


class ConsoleTls(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="postaci-console-tls-")
        cls.certificates = make_certificates(os.path.join(cls.folder, "certificates"))
        cls.ca = os.path.join(cls.certificates, "ca.pem")
        tls = ["--tls-cert", os.path.join(cls.certificates, "good.pem"),
               "--tls-key", os.path.join(cls.certificates, "good.key"), "--auth-user", USER + ":" + PASSWORD]
        cls.servers = {}
        for name, extra in (("starttls", tls + ["--tls-mode", "starttls"]),
                            ("tls", tls + ["--tls-mode", "implicit", "--auth-exclude", "PLAIN"]),
                            ("clear", ["--auth-login", USER + ":" + PASSWORD])):
            out = os.path.join(cls.folder, name)
            os.mkdir(out)
            cls.servers[name] = MailServer(out, *extra)

    @classmethod
    def tearDownClass(cls):
        for server in cls.servers.values():
            server.stop()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="home-", dir=self.folder)
        self.env = {k: v for k, v in os.environ.items() if k != "POSTACI_PASSWORD"}
        self.env.update(HOME=self.home, LC_ALL="tr_TR.UTF-8")
        self.counts = {name: len(server.messages()) for name, server in self.servers.items()}

    def arguments(self, server, security, *extra):
        return [tls_test_support.ARGUMENTS.send, "--host", "localhost", "--port", str(self.servers[server].port), "--security", security,
                "--cafile", self.ca, "--from", "gonderen@ornek.test", "--to", "alici@ornek.test",
                "--subject", "Şifreli rapor", "--body", "Birinci satır\nİkinci satır", "--yes", *extra]

    def run_send(self, arguments, env=None):
        return subprocess.run(arguments, env=env or self.env, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=60)

    def assert_no_secret(self, *outputs, password=PASSWORD):
        for output in outputs:
            text = output.decode(errors="replace") if isinstance(output, bytes) else output
            for secret in secret_forms(USER, password):
                self.assertNotIn(secret, text)

    def new_messages(self, server):
        return self.servers[server].messages()[self.counts[server]:]

    def assert_one_message_as_sent(self, server, mechanism):
        names = self.new_messages(server)
        self.assertEqual(len(names), 1)
        with open(os.path.join(self.servers[server].out, names[0]), encoding="utf-8") as f:
            summary = json.load(f)
        self.assertEqual(summary["mail_from"], "gonderen@ornek.test")
        self.assertEqual(summary["rcpt_tos"], ["alici@ornek.test"])
        self.assertEqual(summary["auth_user"], USER)
        self.assertEqual(summary["auth_mechanism"], mechanism)
        self.assertEqual(summary["decoded_headers"]["Subject"], "Şifreli rapor")
        self.assertEqual(summary["defects"], [])
        stem = os.path.join(self.servers[server].out, names[0][:-len(".json")])
        with open(stem + ".part.1.bin", "rb") as f:
            self.assertEqual(f.read(), "Birinci satır\r\nİkinci satır\r\n".encode("cp1254"))

    def test_password_from_the_environment_over_starttls(self):
        env = dict(self.env, POSTACI_PASSWORD=PASSWORD)
        result = self.run_send(self.arguments("starttls", "starttls", "--user", USER), env)
        self.assertEqual(result.returncode, 0, result.stdout.decode() + result.stderr.decode())
        lines = result.stdout.decode().splitlines()
        self.assertEqual(lines[:5], ["Status: Resolving hostname localhost.", "Status: Connecting to 127.0.0.1.",
                                     "Status: Connected.", "Status: Starting TLS.", "Status: TLS 1.3 with localhost."])
        self.assert_no_secret(result.stdout, result.stderr)
        self.assert_one_message_as_sent("starttls", "PLAIN")

    def test_password_file_first_line_over_implicit_tls(self):
        path = os.path.join(self.home, "parola")
        with open(path, "w", encoding="utf-8") as f:
            f.write(PASSWORD + "\nikinci satır yok sayılır\n")
        result = self.run_send(self.arguments("tls", "tls", "--user", USER, "--password-file", path))
        self.assertEqual(result.returncode, 0, result.stdout.decode() + result.stderr.decode())
        self.assert_no_secret(result.stdout, result.stderr)
        self.assert_one_message_as_sent("tls", "LOGIN")

    def start_at_the_password_prompt(self, slave):
        """postaci-send with a login and its terminal on slave, once its prompt has shown."""
        process = subprocess.Popen(self.arguments("starttls", "starttls", "--user", USER), env=self.env,
                                   stdin=slave, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        prompt = b""
        deadline = time.monotonic() + 20
        while b"Password for " + USER.encode() + b": " not in prompt and time.monotonic() < deadline:
            ready, _, _ = select.select([process.stderr], [], [], 1)
            if ready:
                prompt += os.read(process.stderr.fileno(), 1024)
        self.assertIn(b"Password for " + USER.encode() + b": ", prompt)
        return process, prompt

    def test_password_asked_on_the_terminal_without_echo(self):
        master, slave = pty.openpty()
        try:
            process, prompt = self.start_at_the_password_prompt(slave)
            os.write(master, PASSWORD.encode() + b"\n")
            try:
                stdout, stderr = process.communicate(timeout=60)
            except subprocess.TimeoutExpired:
                process.kill()
                process.communicate(timeout=10)
                raise
            echoed = b""
            while select.select([master], [], [], 0.2)[0]:
                echoed += os.read(master, 1024)
        finally:
            os.close(master)
            os.close(slave)
        self.assertEqual(process.returncode, 0, stdout.decode() + stderr.decode())
        self.assert_no_secret(stdout, prompt + stderr, echoed)
        self.assert_one_message_as_sent("starttls", "PLAIN")

    def test_interrupt_at_the_password_prompt_gives_the_echo_back(self):
        master, slave = pty.openpty()
        try:
            process, _ = self.start_at_the_password_prompt(slave)
            self.assertFalse(termios.tcgetattr(slave)[3] & termios.ECHO, "the echo is off at the prompt")
            process.send_signal(signal.SIGINT)
            process.communicate(timeout=20)
            self.assertEqual(process.returncode, -signal.SIGINT)
            self.assertTrue(termios.tcgetattr(slave)[3] & termios.ECHO, "the echo is back after Ctrl-C")
        finally:
            os.close(master)
            os.close(slave)

    def test_no_password_source_is_a_usage_error(self):
        result = self.run_send(self.arguments("starttls", "starttls", "--user", USER))
        self.assertEqual(result.returncode, 2)
        self.assertIn("--user needs a password", result.stderr.decode())
        self.assertEqual(result.stdout, b"")
        self.assertEqual(self.new_messages("starttls"), [])

    def test_wrong_password_fails_with_the_servers_words(self):
        env = dict(self.env, POSTACI_PASSWORD="Yanlis-Parola")
        result = self.run_send(self.arguments("starttls", "starttls", "--user", USER), env)
        self.assertEqual(result.returncode, 1)
        self.assertIn("HATA VAR:5.7.8 Authentication credentials invalid", result.stdout.decode())
        self.assert_no_secret(result.stdout, result.stderr, password="Yanlis-Parola")
        self.assertEqual(self.new_messages("starttls"), [])

    def test_login_in_the_clear_is_refused(self):
        env = dict(self.env, POSTACI_PASSWORD=PASSWORD)
        result = self.run_send(self.arguments("clear", "none", "--user", USER), env)
        self.assertEqual(result.returncode, 1)
        self.assertIn("HATA VAR:The login needs TLS", result.stdout.decode())
        self.assert_no_secret(result.stdout, result.stderr)
        self.assertEqual(self.new_messages("clear"), [])

    def test_server_without_starttls_is_refused(self):
        result = self.run_send(self.arguments("clear", "starttls"))
        self.assertEqual(result.returncode, 1)
        self.assertIn("HATA VAR:The server does not offer STARTTLS", result.stdout.decode())
        self.assertEqual(self.new_messages("clear"), [])

    def test_untrusted_certificate_is_refused(self):
        env = dict(self.env, POSTACI_PASSWORD=PASSWORD)
        arguments = self.arguments("starttls", "starttls", "--user", USER)
        arguments[arguments.index("--cafile") + 1] = os.path.join(self.certificates, "untrusted.pem")
        result = self.run_send(arguments, env)
        self.assertEqual(result.returncode, 1)
        self.assertIn("HATA VAR:TLS failure: the server's certificate is not trusted", result.stdout.decode())
        self.assert_no_secret(result.stdout, result.stderr)
        self.assertEqual(self.new_messages("starttls"), [])

    def test_help_lists_the_new_options(self):
        result = self.run_send([tls_test_support.ARGUMENTS.send, "--help"])
        self.assertEqual(result.returncode, 0)
        for option in ("--security MODE", "--user NAME", "--cafile FILE", "--password-file F", "POSTACI_PASSWORD"):
            self.assertIn(option, result.stdout.decode())

    def test_bad_security_mode_is_a_usage_error(self):
        result = self.run_send([tls_test_support.ARGUMENTS.send, "--security", "ssl"])
        self.assertEqual(result.returncode, 2)
        self.assertIn("--security needs none, starttls or tls", result.stderr.decode())


if __name__ == "__main__":
    run_tests()
