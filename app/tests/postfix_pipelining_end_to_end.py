#!/usr/bin/python3
"""postaci-send against a private Postfix that offers PIPELINING and SIZE.

The Postfix instance is the one of postfix_tls_end_to_end.py (its own configuration,
queue, Maildir and log in a temporary folder, stopped by its PID), here without TLS or
login and with a message_size_limit. Between postaci-send and Postfix sits a loopback
relay of the test's own that counts the bytes the client sends, so a test can show that
a refused message was not uploaded. Skips (exit 77) when not run as root.
"""
import email
import email.policy
import os
import socket
import subprocess
import tempfile
import threading

from postfix_tls_end_to_end import DOMAIN, PrivatePostfixCase, missing_requirement
from tls_test_support import run_tests
import tls_test_support

SIZE_LIMIT = 200000

MAIN_CF_PLAIN = """\
mynetworks = 127.0.0.0/8
message_size_limit = %d
smtpd_relay_restrictions = permit_mynetworks, reject
""" % SIZE_LIMIT


class CountingRelay:
    """Passes one connection on to the target and counts (and keeps) the client's bytes."""

    def __init__(self, target_port):
        self.target_port = target_port
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.listener.settimeout(60)
        self.port = self.listener.getsockname()[1]
        self.client_bytes = 0
        self.client_data = bytearray()
        self.done = threading.Event()
        self.thread = threading.Thread(target=self.serve_one, daemon=True)
        self.thread.start()

    def serve_one(self):
        try:
            client, _ = self.listener.accept()
            server = socket.create_connection(("127.0.0.1", self.target_port), timeout=60)
            for s in (client, server):
                s.settimeout(60)
            back = threading.Thread(target=self.pump, args=(server, client, False), daemon=True)
            back.start()
            self.pump(client, server, True)
            back.join(60)
            client.close()
            server.close()
        except OSError:
            pass
        finally:
            self.listener.close()
            self.done.set()

    def pump(self, source, target, count):
        try:
            while True:
                chunk = source.recv(65536)
                if not chunk:
                    break
                if count:
                    self.client_bytes += len(chunk)
                    self.client_data += chunk
                target.sendall(chunk)
        except OSError:
            pass
        try:
            target.shutdown(socket.SHUT_WR)
        except OSError:
            pass

    def wait(self):
        self.done.wait(60)
        return self.client_bytes


class PostfixPipelining(PrivatePostfixCase):
    SETTINGS = MAIN_CF_PLAIN

    def send(self, recipients, *extra):
        relay = CountingRelay(self.postfix.port)
        home = tempfile.mkdtemp(prefix="home-", dir=self.folder)
        env = dict(os.environ, HOME=home, LC_ALL="tr_TR.UTF-8")
        arguments = [tls_test_support.ARGUMENTS.send, "--host", "127.0.0.1", "--port", str(relay.port),
                     "--from", "gonderen@ornek.test", "--to", ", ".join(recipients), "--subject", "Üç alıcıya",
                     "--body", "Merhaba,\nboru hattından.", "--yes", *extra]
        result = subprocess.run(arguments, env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        return result, relay.wait()

    def test_three_recipients_receive_the_message(self):
        before = len(self.postfix.delivered(0, 0))
        recipients = ["bir@" + DOMAIN, "iki@" + DOMAIN, "uc@" + DOMAIN]
        result, _ = self.send(recipients)
        self.assertEqual(result.returncode, 0, result.stdout.decode() + self.postfix.log())
        files = self.postfix.delivered(before + 3)
        self.assertEqual(len(files), before + 3, self.postfix.log())
        delivered_to = set()
        for path in files[before:]:
            with open(path, "rb") as f:
                message = email.message_from_binary_file(f, policy=email.policy.default)
            self.assertEqual(message["Subject"], "Üç alıcıya")
            delivered_to.add(message["Delivered-To"])
        self.assertEqual(delivered_to, set(recipients))
        # Postfix notes a client that sends commands ahead of their replies without the
        # extension; here every group was announced.
        self.assertNotIn("improper command pipelining", self.postfix.log())

    def test_message_over_the_limit_is_refused_before_mail_from_and_not_uploaded(self):
        before = len(self.postfix.delivered(0, 0))
        attachment = os.path.join(self.folder, "buyuk.bin")
        with open(attachment, "wb") as f:
            f.write(os.urandom(3 * SIZE_LIMIT))
        result, client_bytes = self.send(["bir@" + DOMAIN], "--attach", attachment)
        output = result.stdout.decode()
        self.assertEqual(result.returncode, 1, output)
        self.assertIn("HATA VAR:İleti sunucunun kabul ettiği boyuttan büyük: 0,9 MB > 0,2 MB.", output)
        # The client said EHLO and QUIT, and nothing of the message.
        self.assertLess(client_bytes, 200, output)
        self.assertNotIn("MAIL FROM", self.postfix.log())
        self.assertEqual(len(self.postfix.delivered(before, 1)), before)


if __name__ == "__main__":
    run_tests(missing_requirement)
