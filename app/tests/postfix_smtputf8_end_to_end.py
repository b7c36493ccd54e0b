#!/usr/bin/python3
"""postaci-send against a private Postfix with smtputf8_enable = yes.

The Postfix instance is the one of postfix_tls_end_to_end.py, here without TLS or login,
taking mail for örnek.com.tr (as its A-label) too. A loopback relay between the two keeps
what the client sent, so the delivered file can be compared with the sent message byte
for byte. Skips (exit 77) when not run as root.
"""
import email
import email.policy
import os
import subprocess
import tempfile

from postfix_pipelining_end_to_end import CountingRelay
from postfix_tls_end_to_end import DOMAIN, PrivatePostfixCase, missing_requirement
from tls_test_support import run_tests
import tls_test_support

A_LABEL_DOMAIN = "xn--rnek-4qa.com.tr"  # örnek.com.tr

MAIN_CF_SMTPUTF8 = """\
mynetworks = 127.0.0.0/8
smtpd_relay_restrictions = permit_mynetworks, reject
smtputf8_enable = yes
virtual_mailbox_domains = {domain}, %s
""" % A_LABEL_DOMAIN


def sent_message(client_data):
    """The message the client sent after DATA, dot-stuffing undone."""
    start = client_data.index(b"\r\nDATA\r\n") + len(b"\r\nDATA\r\n")
    end = client_data.index(b"\r\n.\r\n", start) + 2
    return bytes(client_data[start:end]).replace(b"\r\n..", b"\r\n.")


class PostfixSmtpUtf8(PrivatePostfixCase):
    SETTINGS = MAIN_CF_SMTPUTF8

    def send(self, *options):
        relay = CountingRelay(self.postfix.port)
        home = tempfile.mkdtemp(prefix="home-", dir=self.folder)
        env = dict(os.environ, HOME=home, LC_ALL="tr_TR.UTF-8")
        arguments = [tls_test_support.ARGUMENTS.send, "--host", "127.0.0.1", "--port", str(relay.port), "--yes",
                     *options]
        result = subprocess.run(arguments, env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        relay.wait()
        return result, bytes(relay.client_data)

    def test_international_local_part_is_accepted_with_smtputf8_and_delivered_as_sent(self):
        before = len(self.postfix.delivered(0, 0))
        attachment = os.path.join(self.folder, "отчет.pdf")
        with open(attachment, "wb") as f:
            f.write(os.urandom(20000))
        subject = "Привет 😀 Ελλάς 中文 Şubat"
        result, client_data = self.send("--from", "Ayşe Yılmaz <ayşe@örnek.com.tr>", "--to", "ğ@örnek.com.tr",
                                        "--subject", subject, "--body", "Emoji 😀, Привет,\nΕλληνικά, 中文",
                                        "--attach", attachment)
        self.assertEqual(result.returncode, 0, result.stdout.decode() + self.postfix.log())
        self.assertIn("MAIL FROM:<ayşe@{0}> SMTPUTF8".format(A_LABEL_DOMAIN).encode(), client_data)
        self.assertIn("RCPT TO:<ğ@{0}>".format(A_LABEL_DOMAIN).encode(), client_data)
        files = self.postfix.delivered(before + 1)
        self.assertEqual(len(files), before + 1, self.postfix.log())
        with open(files[-1], "rb") as f:
            delivered = f.read()
        # Postfix puts its trace headers in front and writes LF line ends; the rest is the
        # message as the client sent it, byte for byte.
        sent = sent_message(client_data)
        self.assertTrue(delivered.endswith(sent.replace(b"\r\n", b"\n")), delivered[:2000])
        self.assertIn("Delivered-To: ğ@{0}\n".format(A_LABEL_DOMAIN).encode(), delivered)
        self.assertIn("Return-Path: <ayşe@{0}>\n".format(A_LABEL_DOMAIN).encode(), delivered)
        message = email.message_from_bytes(delivered, policy=email.policy.default)
        self.assertEqual(str(message["Subject"]), subject)
        self.assertIn(" with UTF8SMTP ", message["Received"])  # RFC 6531's protocol name
        attached = [part for part in message.iter_parts() if part.get_filename()]
        self.assertEqual([part.get_filename() for part in attached], ["отчет.pdf"])
        with open(attachment, "rb") as f:
            self.assertEqual(attached[0].get_payload(decode=True), f.read())


if __name__ == "__main__":
    run_tests(missing_requirement)
