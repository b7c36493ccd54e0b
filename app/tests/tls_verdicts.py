"""What the TLS verdict tests share: the certificates of every case, made with the openssl
command line at test time; a scripted SMTP server over TLS that records what reached it
(the password above all); and running postaci-send (the Linux build, or the Windows build
under Wine) against it. Every child process and every wait has a bound."""
import base64
import os
import socket
import ssl
import subprocess
import threading
import time

from tls_test_support import make_certificates

USER = "posta.kullanici"
PASSWORD = "Gizli-Parola-42!"
LIMIT = 90  # s, for each run of postaci-send


def openssl(*arguments, cwd):
    subprocess.run(["openssl", *arguments], cwd=cwd, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=60)


def new_key(folder, name):
    openssl("genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", name + ".key", cwd=folder)


def issue(folder, name, issuer, extensions, subject=None):
    """name.pem/.key: a certificate with extensions (openssl -extfile lines), signed by
    issuer (the stem of its .pem/.key), or by its own key when issuer is None."""
    new_key(folder, name)
    with open(os.path.join(folder, name + ".ext"), "w") as f:
        f.write("\n".join(extensions) + "\n")
    subj = subject or "/CN=" + name
    openssl("req", "-new", "-key", name + ".key", "-subj", subj, "-out", name + ".csr", cwd=folder)
    signer = ["-signkey", name + ".key"] if issuer is None else ["-CA", issuer + ".pem", "-CAkey", issuer + ".key",
                                                                 "-CAcreateserial"]
    openssl("x509", "-req", "-in", name + ".csr", "-days", "30", "-sha256", "-extfile", name + ".ext", *signer,
            "-out", name + ".pem", cwd=folder)


def concatenate(folder, name, *parts):
    with open(os.path.join(folder, name + ".pem"), "w") as out:
        for part in parts:
            with open(os.path.join(folder, part + ".pem")) as f:
                out.write(f.read())


SERVER = ["basicConstraints=critical,CA:FALSE", "keyUsage=critical,digitalSignature,keyEncipherment",
          "extendedKeyUsage=serverAuth"]
CA = ["basicConstraints=critical,CA:TRUE", "keyUsage=critical,keyCertSign,cRLSign"]


def real_root_subject():
    """The subject of a root the system trusts (a forged leaf names it as its issuer)."""
    for name in ("ISRG_Root_X1.pem", "DigiCert_Global_Root_CA.pem"):
        path = os.path.join("/etc/ssl/certs", name)
        if os.path.exists(path):
            done = subprocess.run(["openssl", "x509", "-in", path, "-noout", "-subject", "-nameopt", "compat"],
                                  capture_output=True, text=True, timeout=30, check=True)
            return done.stdout.strip()[len("subject="):]
    return None


def make_all_certificates(folder):
    """The certificates of make_test_certificates.sh and those of the verdict table."""
    make_certificates(folder)
    issue(folder, "clientonly", "ca", ["subjectAltName=DNS:localhost", "basicConstraints=CA:FALSE",
                                       "extendedKeyUsage=clientAuth"])
    issue(folder, "root", None, CA, "/CN=Postaci Test Root")
    issue(folder, "intermediate", "root", CA, "/CN=Postaci Test Intermediate")
    issue(folder, "chained", "intermediate", SERVER + ["subjectAltName=DNS:localhost"])
    concatenate(folder, "chained-with-intermediate", "chained", "intermediate")
    issue(folder, "byleaf", "good", SERVER + ["subjectAltName=DNS:localhost"])
    issue(folder, "dnsaddress", "ca", SERVER + ["subjectAltName=DNS:127.0.0.1"])
    issue(folder, "ipaddress", "ca", SERVER + ["subjectAltName=IP:127.0.0.1"])
    issue(folder, "wildtld", "ca", SERVER + ["subjectAltName=DNS:*.test"])
    issue(folder, "wildgood", "ca", SERVER + ["subjectAltName=DNS:*.example.test"])
    issue(folder, "outsider-ca", None, CA, "/CN=Outsider CA")
    issue(folder, "outsider", "outsider-ca", SERVER + ["subjectAltName=DNS:localhost"])
    subject = real_root_subject()
    if subject:
        issue(folder, "fakeroot", None, CA, subject)
        issue(folder, "forged", "fakeroot", SERVER + ["subjectAltName=DNS:localhost"])
    with open(os.path.join(folder, "huge.pem"), "wb") as f:
        f.truncate(300 * 1024 * 1024)  # sparse: 300 MB that take no room on the disk
    os.makedirs(os.path.join(folder, "folder.pem"), exist_ok=True)
    return folder


class LineSocket:
    """Lines from a socket (plain or TLS), each wait bounded by the socket's time-out."""

    def __init__(self, sock):
        self.sock = sock
        self.buffer = b""

    def line(self):
        while b"\r\n" not in self.buffer:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise EOFError
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\r\n", 1)
        return line

    def until(self, mark):
        while mark not in self.buffer:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise EOFError
            self.buffer += chunk
        data, self.buffer = self.buffer.split(mark, 1)
        return data

    def send(self, text):
        self.sock.sendall(text.encode() + b"\r\n")


class ScriptedTlsServer:
    """An SMTP server on loopback speaking TLS with one certificate chain: after STARTTLS
    ("starttls") or from the first byte ("tls"), or none behind a TLS front ("relayed"). It offers AUTH PLAIN and LOGIN over TLS
    and records per connection what came: "auth" (the passwords), "mail", "message".
    after_data: "reply" (250), "close_notify" (the closing alert after the end mark, the
    connection left open), or "stall" (after 354 nothing more is read)."""

    def __init__(self, chain, key, mode="starttls", after_data="reply", mechanisms="PLAIN LOGIN"):
        self.mechanisms = mechanisms
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        if chain:
            self.context.load_cert_chain(chain, key)
        self.mode, self.after_data = mode, after_data
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(8)
        self.port = self.listener.getsockname()[1]
        self.records, self.held, self.stopping = [], [], False
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def stop(self):
        self.stopping = True
        # A close alone does not wake the thread blocked in accept(); a shutdown does.
        try:
            self.listener.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.listener.close()
        for s in self.held:
            s.close()
        self.thread.join(timeout=10)

    def serve(self):
        while not self.stopping:
            try:
                raw, _ = self.listener.accept()
            except OSError:
                return
            raw.settimeout(30)
            record = {"auth": [], "mechanism": [], "mail": [], "message": None, "tls": False}
            self.records.append(record)
            threading.Thread(target=self.session, args=(raw, record), daemon=True).start()

    def session(self, raw, record):
        self.held.append(raw)
        try:
            # "relayed": plain bytes from a TLS front (renegotiating_tls_relay.c).
            sock = self.context.wrap_socket(raw, server_side=True) if self.mode == "tls" else raw
            record["tls"] = self.mode in ("tls", "relayed")
            self.dialogue(LineSocket(sock), record)
        except (OSError, EOFError, ssl.SSLError, ValueError):
            pass

    def dialogue(self, peer, record):
        peer.send("220 verdict.test ESMTP")
        while True:
            words = peer.line().decode(errors="replace").split(" ")
            verb = words[0].upper()
            if verb == "EHLO":
                peer.send("250-verdict.test\r\n250 " + ("AUTH " + self.mechanisms if record["tls"] else "STARTTLS"))
            elif verb == "STARTTLS":
                peer.send("220 go ahead")
                peer.sock = self.context.wrap_socket(peer.sock, server_side=True)
                self.held.append(peer.sock)
                record["tls"] = True
            elif verb == "AUTH":
                record["mechanism"].append(words[1].upper())
                record["auth"].append(self.login(peer, words))
                peer.send("235 2.7.0 Authentication successful")
            elif verb in ("MAIL", "RCPT"):
                if verb == "MAIL":
                    record["mail"].append(" ".join(words))
                peer.send("250 ok")
            elif verb == "DATA":
                peer.send("354 go on")
                if self.after_data == "stall":
                    time.sleep(60)
                    return
                record["message"] = peer.until(b"\r\n.\r\n")
                if self.after_data == "close_notify":
                    self.held.append(peer.sock.unwrap())
                    time.sleep(60)
                    return
                peer.send("250 2.0.0 queued")
            elif verb == "QUIT":
                peer.send("221 bye")
                return
            else:
                peer.send("502 not here")

    @staticmethod
    def login(peer, words):
        if words[1].upper() == "PLAIN":
            if len(words) > 2:
                answer = words[2]
            else:
                peer.send("334 ")
                answer = peer.line().decode()
            return base64.b64decode(answer).split(b"\0")[2].decode()
        peer.send("334 VXNlcm5hbWU6")
        peer.line()
        peer.send("334 UGFzc3dvcmQ6")
        return base64.b64decode(peer.line()).decode()


class Program:
    """postaci-send of one build: the Linux program, or the Windows one under wine."""

    def __init__(self, send, wine=None):
        self.send, self.wine = send, wine

    def path(self, path):
        return "Z:" + path.replace("/", "\\") if self.wine else path

    def run(self, home, host, port, security, cafile=None, extra=(), hosts_file=None):
        """(exit status, standard output with LF line ends, seconds taken)."""
        command = ([self.wine] if self.wine else []) + [self.send, "--host", host, "--port", str(port),
                                                        "--security", security, "--user", USER,
                                                        "--from", "gonderen@ornek.test", "--to", "alici@ornek.test",
                                                        "--subject", "Şifreli rapor", "--yes", *extra]
        if "--body-file" not in extra:
            command += ["--body", "Birinci satır"]
        if cafile:
            command += ["--cafile", self.path(cafile)]
        if hosts_file:
            # A private mount namespace whose /etc/hosts names the test host.
            command = ["unshare", "-m", "sh", "-c", 'mount --bind "$0" /etc/hosts && exec "$@"', hosts_file] + command
        env = dict(os.environ, HOME=home, POSTACI_PASSWORD=PASSWORD, LANG="tr_TR.UTF-8", LC_ALL="tr_TR.UTF-8",
                   WINEDEBUG="-all")
        started = time.monotonic()
        done = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=LIMIT)
        return done.returncode, done.stdout.decode(errors="replace").replace("\r\n", "\n"), time.monotonic() - started
