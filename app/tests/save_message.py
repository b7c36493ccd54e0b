#!/usr/bin/python3
"""postaci-send --save against a real send of the same input.

An aiosmtpd server on a free loopback port records what a send puts after DATA; the same
command line with --save instead writes a file. The two must be the same bytes apart from
the Date and Message-ID header values (and the MIME boundary, should it be drawn at random),
and the file must parse with the email package without a defect. Every child process has a
time limit.
"""
import argparse
import email
import email.policy
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest

from aiosmtpd.controller import Controller

ARGS = None
DATE = re.compile(rb"^Date: (Sun|Mon|Tue|Wed|Thu|Fri|Sat), [1-9][0-9]? [A-Z][a-z]{2} [0-9]{4} "
                  rb"[0-2][0-9]:[0-5][0-9]:[0-5][0-9] [+-][0-9]{4}\r\n", re.M)
MESSAGE_ID = re.compile(rb"^Message-ID: <[^<>@\s]+@[^<>\s]+>\r\n", re.M | re.I)
BOUNDARY = re.compile(rb'boundary="([^"]+)"')


class RecordingHandler:
    def __init__(self):
        self.contents = []

    async def handle_DATA(self, server, session, envelope):
        self.contents.append(envelope.original_content)
        return "250 OK"


def free_loopback_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def comparable(raw):
    """The message with the Date and Message-ID lines and the boundaries put as markers."""
    text, dates = DATE.subn(b"Date: <date>\r\n", raw)
    text, ids = MESSAGE_ID.subn(b"Message-ID: <id>\r\n", text)
    for number, boundary in enumerate(dict.fromkeys(BOUNDARY.findall(raw))):
        text = text.replace(boundary, b"<boundary %d>" % number)
    return text, dates, ids


class SaveMessage(unittest.TestCase):
    def setUp(self):
        # A server of the test's own, and a home of its own for the staging folder.
        self.handler = RecordingHandler()
        self.port = free_loopback_port()
        server = Controller(self.handler, hostname="127.0.0.1", port=self.port, data_size_limit=0)
        server.start()
        self.addCleanup(server.stop)
        self.home = tempfile.mkdtemp(prefix="postaci-save-")
        self.addCleanup(shutil.rmtree, self.home, ignore_errors=True)
        self.env = dict(os.environ, HOME=self.home, LC_ALL="tr_TR.UTF-8")

    def run_send(self, *options):
        command = [ARGS.send, "--host", "127.0.0.1", "--port", str(self.port), "--from", "gonderen@ornek.test",
                   "--to", "alici@ornek.test, ikinci@ornek.test", "--bcc", "gizli@ornek.test",
                   "--subject", "Şubat raporu: ğüşıöç", "--body", ".nokta\n..iki nokta\nİyi çalışmalar.\n."]
        return subprocess.run(command + list(options), env=self.env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=120)

    def sent_and_saved(self, *options):
        sent = self.run_send("--yes", *options)
        self.assertEqual(sent.returncode, 0, sent.stderr.decode())
        self.assertEqual(len(self.handler.contents), 1)
        path = os.path.join(self.home, "kayit.eml")
        saved = self.run_send("--save", path, *options)
        self.assertEqual(saved.returncode, 0, saved.stderr.decode())
        self.assertNotIn("Connect", saved.stdout.decode())
        self.assertEqual(len(self.handler.contents), 1, "--save sent something")
        with open(path, "rb") as file:
            return self.handler.contents[0], file.read()

    def assert_same_apart_from_date_and_id(self, sent, saved):
        sent_text, sent_dates, sent_ids = comparable(sent)
        saved_text, saved_dates, saved_ids = comparable(saved)
        self.assertEqual((sent_dates, saved_dates), (1, 1))
        self.assertEqual(sent_ids, saved_ids)
        self.assertEqual(sent_text, saved_text)

    def parsed_without_defect(self, raw):
        message = email.message_from_bytes(raw, policy=email.policy.default)
        for part in message.walk():
            self.assertEqual(list(part.defects), [], part.get_content_type())
        self.assertEqual(str(message["Subject"]), "Şubat raporu: ğüşıöç")
        return message

    def test_plain_message(self):
        sent, saved = self.sent_and_saved()
        self.assert_same_apart_from_date_and_id(sent, saved)
        message = self.parsed_without_defect(saved)
        self.assertIn(b"\r\n.nokta\r\n..iki nokta\r\n", saved)  # no dot-stuffing in the file
        self.assertNotIn(b"gizli@ornek.test", saved)
        self.assertEqual(message["To"].addresses[1].addr_spec, "ikinci@ornek.test")

    def test_message_with_attachment(self):
        data = os.urandom(200 * 1024 + 5) + b"\r\n.\r\n"
        source = os.path.join(self.home, "özet.bin")
        with open(source, "wb") as file:
            file.write(data)
        sent, saved = self.sent_and_saved("--attach", source, "--new-name", "Müşteri.dat")
        self.assert_same_apart_from_date_and_id(sent, saved)
        message = self.parsed_without_defect(saved)
        files = [part for part in message.walk() if part.get_filename()]
        self.assertEqual(len(files), 1)
        self.assertEqual(files[0].get_payload(decode=True), data)
        # The staging copy is made as a send makes it.
        with open(os.path.join(self.home, "dokumler", "Müşteri.dat"), "rb") as staged:
            self.assertEqual(staged.read(), data)

    def test_file_that_cannot_be_written_fails(self):
        result = self.run_send("--save", os.path.join(self.home, "yok", "kayit.eml"))
        self.assertEqual(result.returncode, 1)
        self.assertIn("HATA VAR:", result.stdout.decode())
        self.assertEqual(self.handler.contents, [])

    def write_old_file(self, folder):
        old = os.path.join(folder, "eski.eml")
        with open(old, "wb") as file:
            file.write(b"Subject: eski\r\n\r\n" + os.urandom(64 * 1024))
        with open(old, "rb") as file:
            return old, file.read()

    def test_refused_save_leaves_the_old_file_as_it_was(self):
        folder = os.path.join(self.home, "kayitlar")
        os.mkdir(folder)
        old, before = self.write_old_file(folder)
        result = self.run_send("--save", old, "--to", "alici@ornek.test SIZE=1")
        self.assertEqual(result.returncode, 2, result.stderr.decode())
        self.assertIn("UYARI: Göndereceğiniz E-mail Bilgisi Geçersiz.", result.stderr.decode())
        with open(old, "rb") as file:
            self.assertEqual(file.read(), before)
        self.assertEqual(os.listdir(folder), ["eski.eml"])

    def test_save_onto_a_full_file_system_leaves_the_old_file_and_no_temporary(self):
        if os.geteuid() != 0 or not shutil.which("unshare"):
            self.skipTest("mounting a small tmpfs needs root and unshare")
        _, before = self.write_old_file(self.home)
        source = os.path.join(self.home, "buyuk.bin")
        with open(source, "wb") as file:
            file.write(os.urandom(1024 * 1024))
        # In a mount namespace of its own: a 256 KiB tmpfs holding the old file; the message
        # (1 MiB attachment) cannot fit. The check runs inside, before the tmpfs goes. The
        # mount holding the test's folder is made private in that namespace first, so the
        # tmpfs reaches no other namespace (a chroot's "/" cannot be made private itself).
        script = ('mount --make-private "$(stat -c %m "$1")" && '
                  'mount -t tmpfs -o size=256k tmpfs "$1" && cp "$2" "$1/eski.eml" && shift 2 && '
                  '"$@"; echo "exit=$?"; cmp "$DIR/eski.eml" "$OLD" && echo same; ls -A "$DIR"')
        mount_point = os.path.join(self.home, "dolu")
        os.mkdir(mount_point)
        old_copy = os.path.join(self.home, "eski.eml")
        command = [ARGS.send, "--host", "127.0.0.1", "--from", "gonderen@ornek.test", "--to", "alici@ornek.test",
                   "--subject", "s", "--attach", source, "--save", os.path.join(mount_point, "eski.eml")]
        result = subprocess.run(["unshare", "--mount", "--propagation", "unchanged", "sh", "-c", script, "sh",
                                 mount_point, old_copy] + command,
                                env=dict(self.env, DIR=mount_point, OLD=old_copy), stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=120)
        lines = result.stdout.decode().splitlines()
        self.assertIn("exit=1", lines, result.stderr.decode())
        self.assertTrue(any("HATA VAR:" in line and "No space left" in line for line in lines), lines)
        self.assertEqual(lines[-2:], ["same", "eski.eml"])
        with open(old_copy, "rb") as file:
            self.assertEqual(file.read(), before)

    def test_save_with_a_user_asks_for_no_password(self):
        path = os.path.join(self.home, "kayit.eml")
        env = {key: value for key, value in self.env.items() if key != "POSTACI_PASSWORD"}
        command = [ARGS.send, "--host", "127.0.0.1", "--from", "gonderen@ornek.test", "--to", "alici@ornek.test",
                   "--subject", "s", "--user", "łukasz", "--save", path]
        result = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        self.assertNotIn("assword", result.stderr.decode())
        self.assertTrue(os.path.getsize(path) > 0)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--send", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
