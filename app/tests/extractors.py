#!/usr/bin/python3
"""Attachments as the command-line extractors ripmime and munpack take them out.

Each row is saved with postaci-send --save and built once more with Python's email package
(policy default) as its twin, with the same file, name and type. ripmime must write the
file under its name as typed (UTF-8 on disk) with its bytes; munpack must give Postaci's
file the same name it gives the twin's, and the same bytes. A saved message (.eml) must
come out whole from both and from Python's email without a defect. Exits 77 (skipped)
when an extractor is not installed. Every child process has a time limit.
"""
import argparse
import email
import email.message
import email.policy
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ARGS = None
LIMIT = 60
INNER_MESSAGE = (b"From: ayse@ornek.test\r\nTo: veli@ornek.test\r\nSubject: Toplanti\r\n"
                 b"MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nYarin saat onda.\r\n")

# attachment name as typed
NAMES = ["rapor.pdf", "Şubat raporu.pdf", "Şubat 📊.pdf", "отчет.png",
         "Çiçekçioğlu Şahinoğlu Öztürkmenoğulları Müşteri Sözleşmesi ve Ödeme Planı 2026 Şubat.pdf",
         "ileti.eml"]


class Extractors(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="postaci-extract-")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def path(self, *names):
        return os.path.join(self.row, *names)

    def saved_by_postaci(self, name, data):
        source = self.path("kaynak" + os.path.splitext(name)[1])
        with open(source, "wb") as out:
            out.write(data)
        saved = self.path("postaci.eml")
        env = dict(os.environ, HOME=self.row, LC_ALL="tr_TR.UTF-8")
        result = subprocess.run([ARGS.send, "--host", "127.0.0.1", "--from", "gonderen@ornek.test", "--to",
                                 "alici@ornek.test", "--subject", "Ek", "--body", "Ek ektedir.", "--attach", source,
                                 "--new-name", name, "--save", saved], env=env, stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=LIMIT)
        self.assertEqual(result.returncode, 0, result.stdout.decode() + result.stderr.decode())
        with open(saved, "rb") as f:
            return saved, f.read()

    def twin(self, name, data, content_type):
        message = email.message.EmailMessage()
        message["From"] = "gonderen@ornek.test"
        message["To"] = "alici@ornek.test"
        message["Subject"] = "Ek"
        message.set_content("Ek ektedir.\n")
        maintype, subtype = content_type.split("/")
        message.add_attachment(data, maintype=maintype, subtype=subtype, filename=name)
        path = self.path("twin.eml")
        with open(path, "wb") as out:
            out.write(message.as_bytes())
        return path

    def extract(self, program, message, tag):
        """The files the extractor writes for the message: {name: bytes}."""
        target = self.path(program + "-" + tag)
        os.mkdir(target)
        if program == "ripmime":
            command = ["ripmime", "-i", message, "-d", target, "--no-nameless"]
        else:
            command = ["munpack", "-f", "-q", "-C", target, message]
        subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, timeout=LIMIT)
        files = {}
        for entry in os.listdir(target):
            if not entry.endswith(".desc"):  # munpack's description beside a file
                with open(os.path.join(target, entry), "rb") as f:
                    files[entry] = f.read()
        return files

    def test_extracted_names_and_bytes(self):
        for name in NAMES:
            with self.subTest(name=name):
                self.row = tempfile.mkdtemp(dir=self.folder)  # each row's files apart
                data = INNER_MESSAGE if name.endswith(".eml") else os.urandom(20000)
                saved, raw = self.saved_by_postaci(name, data)
                message = email.message_from_bytes(raw, policy=email.policy.default)
                for part in message.walk():
                    self.assertEqual(part.defects, [], part.get_content_type())
                attachment, = [part for part in message.iter_parts() if part.get_filename()]
                self.assertEqual(attachment.get_filename(), name)
                self.assertEqual(attachment.get_payload(decode=True), data)
                twin = self.twin(name, data, attachment.get_content_type())

                self.assertEqual(self.extract("ripmime", saved, "postaci").get(name), data)
                ours = {n: d for n, d in self.extract("munpack", saved, "postaci").items() if d == data}
                theirs = {n: d for n, d in self.extract("munpack", twin, "twin").items() if d == data}
                self.assertEqual(len(theirs), 1, "munpack takes the twin's file out")
                self.assertEqual(ours.keys(), theirs.keys(), "munpack names Postaci's file as the twin's")


def missing_extractor():
    for program in ("ripmime", "munpack"):
        if shutil.which(program) is None:
            return program
    return None


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--send", required=True)
    ARGS, rest = parser.parse_known_args()
    missing = missing_extractor()
    if missing:
        print(missing + " is not installed; skipped", file=sys.stderr)
        return 77
    program = unittest.main(argv=[sys.argv[0]] + rest, verbosity=2, exit=False)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
