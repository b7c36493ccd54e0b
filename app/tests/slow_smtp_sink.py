#!/usr/bin/python3
"""A loopback SMTP peer that reads the message slowly: it replies to every command and
reads DATA at a limited rate, so a client's upload takes long enough to be watched (its
progress, a cancel in the middle). Sessions are served one after another until stop().

As a program it listens until SIGTERM or SIGINT and prints the port it got first:

  slow_smtp_sink.py [--rate BYTES-A-SECOND]
"""
import argparse
import signal
import socket
import threading
import time


class SlowSmtpSink(threading.Thread):
    """SMTP sessions on 127.0.0.1 (`port`: the one the kernel gave). Of the last session it
    keeps the bytes of DATA in `data` when `keep` is set (`received` counts them anyway)
    and whether the end mark came (`end_mark`)."""

    def __init__(self, rate, keep=True, timeout=30):
        super().__init__(daemon=True)
        self.rate = rate
        self.keep = keep
        self.timeout = timeout
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.listener.settimeout(0.2)  # how soon stop() is seen between sessions
        self.port = self.listener.getsockname()[1]
        self.data = bytearray()
        self.received = 0
        self.end_mark = False
        self.stopping = threading.Event()
        self.start()

    def stop(self):
        self.stopping.set()
        self.join(timeout=self.timeout + 5)

    def run(self):
        with self.listener:
            while not self.stopping.is_set():
                try:
                    conn, _ = self.listener.accept()
                except socket.timeout:
                    continue
                except OSError:
                    return
                with conn:
                    self.serve(conn)

    def serve(self, conn):
        conn.settimeout(self.timeout)
        try:
            reader = conn.makefile("rb")
            conn.sendall(b"220 hazir\r\n")
            while not self.stopping.is_set():
                line = reader.readline()
                if not line or line.upper().startswith(b"QUIT"):
                    if line:
                        conn.sendall(b"221 hoscakal\r\n")
                    return
                if line.upper().startswith(b"DATA"):
                    conn.sendall(b"354 gonder\r\n")
                    if not self.read_data(conn):
                        return
                    conn.sendall(b"250 kabul\r\n")
                    reader = conn.makefile("rb")  # DATA was read past the reader's buffer
                    continue
                conn.sendall(b"250 tamam\r\n")
        except OSError:
            return  # the client went away (a cancel closes the connection inside DATA)

    def read_data(self, conn):
        """True when the end mark came; False when the client closed first."""
        self.data = bytearray()
        self.received = 0
        self.end_mark = False
        tail = b""
        while not self.stopping.is_set():
            started = time.monotonic()
            chunk = conn.recv(64 * 1024)
            if not chunk:
                return False
            self.received += len(chunk)
            if self.keep:
                self.data += chunk
            tail = (tail + chunk)[-5:]
            if tail == b"\r\n.\r\n":
                self.end_mark = True
                return True
            time.sleep(max(0.0, len(chunk) / self.rate - (time.monotonic() - started)))
        return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rate", type=int, default=4 * 1024 * 1024)
    args = parser.parse_args()
    stopped = threading.Event()
    for signum in (signal.SIGTERM, signal.SIGINT):
        signal.signal(signum, lambda *_: stopped.set())
    sink = SlowSmtpSink(args.rate, keep=False)
    print(sink.port, flush=True)
    stopped.wait()
    sink.stop()


if __name__ == "__main__":
    main()
