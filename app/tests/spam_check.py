#!/usr/bin/python3
"""SpamAssassin's local rules on postaci-send's messages and on the same messages built
with Python's email package (with Date and Message-ID) and sent with smtplib.

Both go to one loopback aiosmtpd server; each received message is scored with
`spamassassin -L -t` (local tests only, no network). Fails when a Postaci message
triggers a rule that its Python twin does not. The attachments are a small real PDF and
PNG, declared by both with their own types. Prints the scores and the rules of both.

    app/tests/spam_check.py --send build/app/postaci-send

Exits 77 (skipped) when spamassassin is not installed.
"""
import argparse
import email.message
import email.policy
import email.utils
import os
import re
import shutil
import smtplib
import subprocess
import sys
import struct
import tempfile
import zlib

from loopback_port import LoopbackController

SENDER = "gonderen@ornek.com.tr"
RECIPIENT = "alici@ornek.com.tr"

# name, sender field, subject, body, attachment name (or None)
CASES = [
    ("ascii", SENDER, "Aylik rapor", "Merhaba,\nAylik rapor ektedir.\nIyi calismalar.", None),
    ("turkish-body", SENDER, "Şubat raporu", "Şubat raporu ektedir.\nİyi çalışmalar.\nAyşe", None),
    ("turkish-attachment", SENDER, "Şubat raporu", "Şubat raporu ektedir.\nAyşe", "Şubat raporu.pdf"),
    ("ascii-pdf", SENDER, "Aylik rapor", "Rapor ektedir.", "rapor.pdf"),
    ("turkish-png", SENDER, "Şubat grafiği", "Grafik ektedir.\nAyşe", "Şubat grafiği.png"),
    ("world-pdf", "Ελένη Yılmaz <eleni@ornek.com.tr>", "Отчёт 📊 Şubat", "Привет, 中文 😀", "Şubat 📊.pdf"),
    ("dash-euro-subject", SENDER, "Fatura — 1.250 € ödendi", "Fatura ödendi.\nTeşekkürler.", None),
    ("turkish-sender", "Ayşe Yılmaz <ayse@ornek.com.tr>", "Toplantı", "Yarın saat onda görüşelim.", None),
]


def pdf_file():
    """A one-page PDF with a text line, its cross-reference table at the right offsets."""
    stream = b"BT /F1 24 Tf 72 720 Td (Aylik rapor) Tj ET"
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
               b"/Resources << /Font << /F1 5 0 R >> >> >>",
               b"<< /Length %d >>\nstream\n%s\nendstream" % (len(stream), stream),
               b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
    out = b"%PDF-1.4\n"
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n%s\nendobj\n" % (number, body)
    table = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % offset for offset in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, table)
    return out


def png_file():
    """A 64 x 64 RGB picture with a colour gradient."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + bytes(v for x in range(64) for v in (x * 4, y * 4, 128)) for y in range(64))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 64, 64, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


FILES = {".pdf": ("application", "pdf", pdf_file()), ".png": ("image", "png", png_file())}


class Recorder:
    def __init__(self):
        self.messages = []

    async def handle_DATA(self, server, session, envelope):
        self.messages.append(envelope.original_content)
        return "250 OK"


def score(raw):
    """The score and the sorted rule names spamassassin gives the message."""
    result = subprocess.run(["spamassassin", "-L", "-t"], input=raw, capture_output=True, timeout=120)
    status = email.message_from_bytes(result.stdout, policy=email.policy.compat32).get("X-Spam-Status", "")
    status = re.sub(r",\s+", ",", re.sub(r"\s+", " ", status))
    points = re.search(r"score=(-?[0-9.]+)", status)
    tests = re.search(r"tests=(\S*)", status)
    rules = sorted(t for t in (tests.group(1) if tests else "").split(",") if t and t != "none")
    return (float(points.group(1)) if points else None), rules


def python_twin(case, port):
    _, sender, subject, body, attachment = case
    message = email.message.EmailMessage()
    message["From"] = sender
    message["Subject"] = subject
    message["To"] = RECIPIENT
    message["Date"] = email.utils.formatdate(localtime=True)
    message["Message-ID"] = email.utils.make_msgid(domain=email.utils.parseaddr(sender)[1].split("@")[1])
    message.set_content(body + "\n")
    if attachment:
        maintype, subtype, data = FILES[os.path.splitext(attachment)[1]]
        message.add_attachment(data, maintype=maintype, subtype=subtype, filename=attachment)
    with smtplib.SMTP("127.0.0.1", port, timeout=60) as client:
        client.send_message(message)


def postaci(case, port, send, home):
    _, sender, subject, body, attachment = case
    command = [send, "--host", "127.0.0.1", "--port", str(port), "--from", sender, "--to", RECIPIENT,
               "--subject", subject, "--body", body, "--yes"]
    if attachment:
        extension = os.path.splitext(attachment)[1]
        path = os.path.join(home, "kaynak" + extension)
        with open(path, "wb") as out:
            out.write(FILES[extension][2])
        command += ["--attach", path, "--new-name", attachment]
    env = dict(os.environ, HOME=home, LC_ALL="tr_TR.UTF-8")
    return subprocess.run(command, env=env, capture_output=True, timeout=120)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--send", required=True, help="the postaci-send program")
    args = parser.parse_args()
    if shutil.which("spamassassin") is None:
        print("spamassassin is not installed; skipped", file=sys.stderr)
        return 77

    recorder = Recorder()
    controller = LoopbackController(recorder)
    controller.start()
    port = controller.port
    home = tempfile.mkdtemp(prefix="postaci-spam-")
    failures = []
    try:
        print(f"{'message':20} {'Postaci':>8} {'Python':>8}  rules only Postaci triggers")
        for case in CASES:
            recorder.messages.clear()
            result = postaci(case, port, args.send, home)
            python_twin(case, port)
            if result.returncode != 0 or len(recorder.messages) != 2:
                print(f"{case[0]:20} {'not sent':>8}  {result.stdout.decode().strip()} {result.stderr.decode().strip()}")
                failures.append(case[0])
                continue
            ours, our_rules = score(recorder.messages[0])
            theirs, their_rules = score(recorder.messages[1])
            extra = sorted(set(our_rules) - set(their_rules))
            print(f"{case[0]:20} {ours:8.1f} {theirs:8.1f}  {' '.join(extra) or '-'}")
            print(f"{'':20} Postaci: {','.join(our_rules)}")
            print(f"{'':20} Python:  {','.join(their_rules)}")
            if extra:
                failures.append(case[0])
    finally:
        controller.stop()
        shutil.rmtree(home, ignore_errors=True)
    if failures:
        print("rules only Postaci triggers, or not sent: " + ", ".join(failures), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
