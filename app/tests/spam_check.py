#!/usr/bin/python3
"""SpamAssassin's local rules on postaci-send's messages and on the same messages built
with Python's email package (with Date and Message-ID) and sent with smtplib.

Both go to one loopback aiosmtpd server; each received message is scored with
`spamassassin -L -t` (local tests only, no network). Fails when a Postaci message
triggers a rule that its Python twin does not, apart from the rules in ACCEPTED, which are
printed with their reason. Prints the scores and the rules of both.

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
import tempfile

from loopback_port import LoopbackController

SENDER = "gonderen@ornek.com.tr"
RECIPIENT = "alici@ornek.com.tr"

# Rules Postaci's fixed forms trigger and Python's twin does not, with the reason.
ACCEPTED = {
    # Postaci names the file in the Content-Type "name" parameter beside Content-Disposition
    # (the form readers look for there), and sends every attachment as
    # application/octet-stream; Python names it only in Content-Disposition. A test rule
    # (score 0.01); the ASCII form of today triggers it as well (case "ascii-pdf").
    "T_OBFU_PDF_ATTACH": "PDF name in the Content-Type of an application/octet-stream part",
}

# name, sender field, subject, body, attachment name (or None)
CASES = [
    ("ascii", SENDER, "Aylik rapor", "Merhaba,\nAylik rapor ektedir.\nIyi calismalar.", None),
    ("turkish-body", SENDER, "Şubat raporu", "Şubat raporu ektedir.\nİyi çalışmalar.\nAyşe", None),
    ("turkish-attachment", SENDER, "Şubat raporu", "Şubat raporu ektedir.\nAyşe", "Şubat raporu.pdf"),
    ("ascii-pdf", SENDER, "Aylik rapor", "Rapor ektedir.", "rapor.pdf"),
    ("dash-euro-subject", SENDER, "Fatura — 1.250 € ödendi", "Fatura ödendi.\nTeşekkürler.", None),
    ("turkish-sender", "Ayşe Yılmaz <ayse@ornek.com.tr>", "Toplantı", "Yarın saat onda görüşelim.", None),
]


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


def python_twin(case, attachment_data, port):
    _, sender, subject, body, attachment = case
    message = email.message.EmailMessage()
    message["From"] = sender
    message["Subject"] = subject
    message["To"] = RECIPIENT
    message["Date"] = email.utils.formatdate(localtime=True)
    message["Message-ID"] = email.utils.make_msgid(domain=email.utils.parseaddr(sender)[1].split("@")[1])
    message.set_content(body + "\n")
    if attachment:
        message.add_attachment(attachment_data, maintype="application", subtype="octet-stream", filename=attachment)
    with smtplib.SMTP("127.0.0.1", port, timeout=60) as client:
        client.send_message(message)


def postaci(case, attachment_path, port, send, home):
    _, sender, subject, body, attachment = case
    command = [send, "--host", "127.0.0.1", "--port", str(port), "--from", sender, "--to", RECIPIENT,
               "--subject", subject, "--body", body, "--yes"]
    if attachment:
        command += ["--attach", attachment_path, "--new-name", attachment]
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
        attachment_path = os.path.join(home, "kaynak.bin")
        attachment_data = bytes((i * 37 + 11) % 256 for i in range(20000))
        with open(attachment_path, "wb") as out:
            out.write(attachment_data)
        print(f"{'message':20} {'Postaci':>8} {'Python':>8}  rules only Postaci triggers")
        for case in CASES:
            recorder.messages.clear()
            result = postaci(case, attachment_path, port, args.send, home)
            python_twin(case, attachment_data, port)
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
            for rule in extra:
                if rule in ACCEPTED:
                    print(f"{'':20} accepted {rule}: {ACCEPTED[rule]}")
            if any(rule not in ACCEPTED for rule in extra):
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
