#!/usr/bin/python3
"""Runs a command (the Schannel tests under Wine) beside TLS servers on loopback.

The certificates come from smtp/tests/make_test_certificates.sh. Each server answers one
connection at a time: "good", "expired", "wrongname" and "untrusted" hand over their
certificate, then echo one line with "250 " before it and close with the closing alert;
"silent" accepts and never answers; "closing" closes as soon as the client's hello comes.
The ports and the CA (as a Windows path) go to the command in POSTACI_TLS_*.

  tls_servers.py COMMAND...
"""
import os
import socket
import ssl
import subprocess
import sys
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
MAKE = os.path.join(HERE, "..", "..", "..", "smtp", "tests", "make_test_certificates.sh")


def listener():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    s.listen(8)
    return s


def serve_tls(s, context):
    while True:
        try:
            raw, _ = s.accept()
        except OSError:
            return
        raw.settimeout(10)
        try:
            with context.wrap_socket(raw, server_side=True) as tls:
                line = b""
                while not line.endswith(b"\n"):
                    chunk = tls.recv(1024)
                    if not chunk:
                        break
                    line += chunk
                tls.sendall(b"250 " + line)
                # The closing alert, then the close: Wine's Schannel reports the alert as an
                # empty record, so its client sees the end when the connection closes.
                tls.settimeout(0.5)
                tls.unwrap()
        except (OSError, ssl.SSLError):
            pass


def serve_silent(s, held):
    while True:
        try:
            held.append(s.accept()[0])
        except OSError:
            return


def serve_closing(s):
    while True:
        try:
            raw, _ = s.accept()
        except OSError:
            return
        raw.settimeout(10)
        try:
            raw.recv(1024)
        except OSError:
            pass
        raw.close()


def main():
    folder = tempfile.mkdtemp(prefix="postaci-tls-")
    subprocess.run(["/bin/sh", MAKE, folder], check=True, stdout=subprocess.DEVNULL, timeout=60)
    env = dict(os.environ, POSTACI_TLS_CA="Z:" + os.path.join(folder, "ca.pem").replace("/", "\\"))
    sockets, held = [], []
    for name in ("good", "expired", "wrongname", "untrusted"):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(folder, name + ".pem"), os.path.join(folder, name + ".key"))
        s = listener()
        threading.Thread(target=serve_tls, args=(s, context), daemon=True).start()
        env["POSTACI_TLS_" + name.upper()] = str(s.getsockname()[1])
        sockets.append(s)
    silent, closing = listener(), listener()
    threading.Thread(target=serve_silent, args=(silent, held), daemon=True).start()
    threading.Thread(target=serve_closing, args=(closing,), daemon=True).start()
    env["POSTACI_TLS_SILENT"] = str(silent.getsockname()[1])
    env["POSTACI_TLS_CLOSING"] = str(closing.getsockname()[1])
    try:
        code = subprocess.run(sys.argv[1:], env=env, timeout=240).returncode
    finally:
        for s in sockets + [silent, closing] + held:
            s.close()
        subprocess.run(["rm", "-rf", folder], timeout=60)
    sys.exit(code)


if __name__ == "__main__":
    main()
