#!/usr/bin/python3
"""The send over a link with latency: Postaci beside msmtp, swaks --pipeline, curl and
Python's smtplib.

A loopback SMTP sink of this script's own offers PIPELINING, SIZE and 8BITMIME (and, in
the TLS rows, STARTTLS and AUTH PLAIN LOGIN) and answers the commands of one receive
together in one write, as a server does for a pipelined group. It counts the client's
turns: every time the client speaks again after the sink has spoken. Between the senders
and the sink sits a delaying proxy of its own: each chunk it reads is passed on DELAY
milliseconds later, in each direction, so a round trip costs 2 x DELAY (the TCP handshake
of the loopback connect itself is not delayed). Each sender sends the same small message
to three recipients; the senders take their turns interleaved, REPEATS rounds, and the
table gives the median wall time and the turns of each.

Usage: latency.py --send PATH [--delay MS] [--repeats N] [--tls] [--check]
  --check  fails (exit 1) unless Postaci takes at most 0.80 x msmtp's time (without TLS)
           and at most as many turns as msmtp (with TLS).
"""
import argparse
import os
import queue
import shutil
import socket
import ssl
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
CERTIFICATE_SCRIPT = os.path.join(HERE, "..", "..", "smtp", "tests", "make_test_certificates.sh")
USER = "kullanici"
PASSWORD = "Gecikme-Parola-5"
SENDER = "gonderen@ornek.test"
RECIPIENTS = ["bir@ornek.test", "iki@ornek.test", "uc@ornek.test"]
SUBJECT = "Gecikmeli bağlantı"
BODY = "Merhaba,\nbu ileti gecikmeli bir bağlantıdan geçer.\n"
SIZE_LIMIT = 10240000
WAIT_LIMIT = 30  # seconds: every wait of the sink, the proxy and a sender


class Sink:
    """The SMTP sink; records the turns of each finished connection."""

    def __init__(self, tls_context):
        self.tls = tls_context
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.results = queue.Queue()
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            connection, _ = self.listener.accept()
            threading.Thread(target=self.session, args=(connection,), daemon=True).start()

    def session(self, connection):
        connection.settimeout(WAIT_LIMIT)
        state = {"turns": 0, "spoke": False, "ok": False}
        try:
            self.dialogue(connection, state)
        except (OSError, ssl.SSLError):
            pass
        finally:
            connection.close()
            self.results.put((state["turns"], state["ok"]))

    def ehlo(self, secure):
        lines = ["mx.ornek.test", "PIPELINING", "SIZE %d" % SIZE_LIMIT, "8BITMIME"]
        if self.tls and not secure:
            lines.append("STARTTLS")
        if self.tls and secure:
            lines.append("AUTH PLAIN LOGIN")
        return "".join("250%s%s\r\n" % ("-" if i + 1 < len(lines) else " ", line) for i, line in enumerate(lines))

    def dialogue(self, connection, state):
        stream = connection
        buffer = b""
        secure = False
        in_data = False
        login_steps = 0

        def send(text):
            stream.sendall(text.encode())
            state["spoke"] = True

        send("220 mx.ornek.test ESMTP\r\n")
        while True:
            chunk = stream.recv(65536)
            if not chunk:
                return
            if state["spoke"]:
                state["turns"] += 1
                state["spoke"] = False
            buffer += chunk
            replies = []
            while True:
                if in_data:
                    end = buffer.find(b"\r\n.\r\n")
                    if end < 0:
                        break
                    buffer = buffer[end + 5:]
                    in_data = False
                    replies.append("250 2.0.0 queued\r\n")
                    state["ok"] = True
                    continue
                end = buffer.find(b"\r\n")
                if end < 0:
                    break
                line = buffer[:end].decode("latin-1")
                buffer = buffer[end + 2:]
                word = line.split(" ")[0].upper()
                if login_steps:
                    login_steps -= 1
                    replies.append("334 UGFzc3dvcmQ6\r\n" if login_steps else "235 2.7.0 Authentication successful\r\n")
                elif word in ("EHLO", "HELO"):
                    replies.append(self.ehlo(secure))
                elif word == "STARTTLS":
                    send("220 2.0.0 Ready to start TLS\r\n")
                    stream = self.tls.wrap_socket(connection, server_side=True)
                    secure = True
                    buffer = b""
                    break
                elif word == "AUTH":
                    parts = line.split(" ")
                    if parts[1].upper() == "PLAIN" and len(parts) > 2:
                        replies.append("235 2.7.0 Authentication successful\r\n")
                    elif parts[1].upper() == "PLAIN":
                        login_steps = 1
                        replies.append("334 \r\n")
                    else:
                        login_steps = 2
                        replies.append("334 VXNlcm5hbWU6\r\n")
                elif word == "DATA":
                    replies.append("354 End data with <CR><LF>.<CR><LF>\r\n")
                    in_data = True
                elif word == "QUIT":
                    replies.append("221 2.0.0 Bye\r\n")
                    send("".join(replies))
                    return
                else:
                    replies.append("250 2.0.0 Ok\r\n")
            if replies:
                send("".join(replies))


class DelayingProxy:
    """Passes every chunk on delay seconds after it was read, in each direction."""

    def __init__(self, target_port, delay):
        self.target_port = target_port
        self.delay = delay
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            client, _ = self.listener.accept()
            server = socket.create_connection(("127.0.0.1", self.target_port), timeout=WAIT_LIMIT)
            for s in (client, server):
                s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                s.settimeout(WAIT_LIMIT)
            self.pipe(client, server)
            self.pipe(server, client)

    def pipe(self, source, target):
        held = queue.Queue()

        def read():
            try:
                while True:
                    chunk = source.recv(65536)
                    held.put((time.monotonic() + self.delay, chunk))
                    if not chunk:
                        return
            except OSError:
                held.put((time.monotonic(), b""))

        def write():
            try:
                while True:
                    due, chunk = held.get(timeout=WAIT_LIMIT)
                    wait = due - time.monotonic()
                    if wait > 0:
                        time.sleep(wait)
                    if not chunk:
                        target.shutdown(socket.SHUT_WR)
                        return
                    target.sendall(chunk)
            except (OSError, queue.Empty):
                pass
            finally:
                try:
                    target.shutdown(socket.SHUT_WR)
                except OSError:
                    pass

        threading.Thread(target=read, daemon=True).start()
        threading.Thread(target=write, daemon=True).start()


def message_text():
    return ("From: <%s>\r\nTo: %s\r\nSubject: latency\r\n\r\n%s" % (
        SENDER, ", ".join(RECIPIENTS), BODY.replace("\n", "\r\n"))).encode()


def commands(args, port, folder, tls):
    ca = os.path.join(folder, "certificates", "ca.pem")
    message = os.path.join(folder, "message.eml")
    home = os.path.join(folder, "home")
    postaci = [args.send, "--host", "127.0.0.1", "--port", str(port), "--from", SENDER, "--to", ", ".join(RECIPIENTS),
               "--subject", SUBJECT, "--body", BODY, "--yes"]
    msmtp = ["msmtp", "--host=127.0.0.1", "--port=%d" % port, "--from=" + SENDER, "--domain=client.test"]
    swaks = ["swaks", "--server", "127.0.0.1", "--port", str(port), "--from", SENDER, "--to", ",".join(RECIPIENTS),
             "--pipeline", "--data", "@" + message, "--silent", "2", "--helo", "client.test"]
    curl = ["curl", "-sS", "--url", "smtp://localhost:%d" % port, "--resolve", "localhost:%d:127.0.0.1" % port,
            "--mail-from", SENDER, "-T", message]
    for r in RECIPIENTS:
        curl += ["--mail-rcpt", r]
    smtplib = ["/usr/bin/python3", "-c", SMTPLIB_CLIENT, str(port), "tls" if tls else "clear", ca, message]
    if tls:
        postaci += ["--security", "starttls", "--cafile", ca, "--user", USER]
        msmtp += ["--tls=on", "--tls-starttls=on", "--tls-trust-file=" + ca, "--tls-host-override=localhost",
                  "--auth=plain", "--user=" + USER, "--passwordeval=echo " + PASSWORD]
        swaks += ["--tls", "--tls-verify", "--tls-ca-path", ca, "--auth", "PLAIN",
                  "--auth-user", USER, "--auth-password", PASSWORD]
        curl += ["--ssl-reqd", "--cacert", ca, "--user", USER + ":" + PASSWORD, "--login-options", "AUTH=PLAIN"]
    else:
        msmtp += ["--tls=off", "--auth=off"]
    msmtp += RECIPIENTS
    env = dict(os.environ, HOME=home, LC_ALL="C.UTF-8", POSTACI_PASSWORD=PASSWORD)
    return {"postaci": (postaci, None), "msmtp": (msmtp, message), "swaks --pipeline": (swaks, None),
            "curl": (curl, None), "python smtplib": (smtplib, None)}, env


SMTPLIB_CLIENT = """
import smtplib, ssl, sys
port, mode, ca, path = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
with open(path, "rb") as f:
    message = f.read()
client = smtplib.SMTP("127.0.0.1", port, local_hostname="client.test", timeout=30)
if mode == "tls":
    context = ssl.create_default_context(cafile=ca)
    context.check_hostname = False
    client.starttls(context=context)
    client.login("%s", "%s")
client.sendmail("%s", %r, message)
client.quit()
""" % (USER, PASSWORD, SENDER, RECIPIENTS)


def run_once(sink, command, stdin_path, env):
    stdin = open(stdin_path, "rb") if stdin_path else subprocess.DEVNULL
    try:
        start = time.perf_counter()
        result = subprocess.run(command, stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env,
                                timeout=WAIT_LIMIT)
        elapsed = time.perf_counter() - start
    finally:
        if stdin_path:
            stdin.close()
    output = result.stdout.decode(errors="replace")
    if result.returncode != 0:
        raise RuntimeError("%s failed (%d):\n%s" % (command[0], result.returncode, output))
    turns, delivered = sink.results.get(timeout=WAIT_LIMIT)
    if not delivered:
        raise RuntimeError("%s did not deliver:\n%s" % (command[0], output))
    return elapsed, turns


def measure(args, tls, folder):
    context = None
    if tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        certificates = os.path.join(folder, "certificates")
        context.load_cert_chain(os.path.join(certificates, "good.pem"), os.path.join(certificates, "good.key"))
    sink = Sink(context)
    proxy = DelayingProxy(sink.port, args.delay / 1000.0)
    senders, env = commands(args, proxy.port, folder, tls)
    times = {name: [] for name in senders}
    turns = {name: [] for name in senders}
    for _ in range(args.repeats):
        for name, (command, stdin_path) in senders.items():
            elapsed, count = run_once(sink, command, stdin_path, env)
            times[name].append(elapsed)
            turns[name].append(count)
    return {name: (statistics.median(times[name]), statistics.median(turns[name])) for name in senders}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--send", required=True)
    parser.add_argument("--delay", type=float, default=25.0)
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--tls", action="store_true", help="only the STARTTLS + AUTH PLAIN rows")
    parser.add_argument("--clear", action="store_true", help="only the rows without TLS")
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()
    missing = [tool for tool in ("msmtp", "swaks", "curl") if shutil.which(tool) is None]
    if missing:
        print("missing: " + ", ".join(missing) + " (scripts/install-deps installs them)")
        return 77
    folder = tempfile.mkdtemp(prefix="postaci-latency-")
    failed = []
    try:
        os.makedirs(os.path.join(folder, "home"))
        os.makedirs(os.path.join(folder, "certificates"))
        subprocess.run(["/bin/sh", CERTIFICATE_SCRIPT, os.path.join(folder, "certificates")], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        with open(os.path.join(folder, "message.eml"), "wb") as f:
            f.write(message_text())
        modes = [False, True]
        if args.tls:
            modes = [True]
        if args.clear:
            modes = [False]
        print("round trip %.0f ms (%.0f ms each way), %d rounds, load %s" % (
            2 * args.delay, args.delay, args.repeats, " ".join("%.2f" % v for v in os.getloadavg())))
        print("| sender | session | median time | turns | time / msmtp |")
        print("|---|---|---|---|---|")
        for tls in modes:
            results = measure(args, tls, folder)
            reference = results["msmtp"][0]
            label = "STARTTLS + AUTH PLAIN" if tls else "no TLS"
            for name, (elapsed, count) in results.items():
                print("| %s | %s | %.3f s | %g | %.2f |" % (name, label, elapsed, count, elapsed / reference))
            postaci, msmtp = results["postaci"], results["msmtp"]
            if not tls and postaci[0] > 0.80 * msmtp[0]:
                failed.append("Postaci took %.2f x msmtp's time (target 0.80)" % (postaci[0] / msmtp[0]))
            if tls and postaci[1] > msmtp[1]:
                failed.append("Postaci took %g turns, msmtp %g" % (postaci[1], msmtp[1]))
        print("load at the end %s" % " ".join("%.2f" % v for v in os.getloadavg()))
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    for failure in failed:
        print("TARGET MISSED: " + failure)
    return 1 if failed and args.check else 0


if __name__ == "__main__":
    sys.exit(main())
