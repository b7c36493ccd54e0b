#!/usr/bin/python3
"""A minimal, fast SMTP sink on loopback for the send benchmark.

Usage:
  smtp_sink.py [--host 127.0.0.1] [--port 0] [--lifetime SECONDS]   serve; prints the port
  smtp_sink.py --self-test MEGABYTES                                 measure the sink alone

It answers every command with a success code (220 greeting, 250 for EHLO/HELO/RSET/MAIL/RCPT,
354 for DATA, 221 for QUIT), reads the DATA text in large blocks until CR LF "." CR LF without
looking at its lines, and answers 250. After each message it writes one line to standard
error: "sink: <bytes> bytes of DATA in <seconds> s (<MB/s>)". One connection at a time.
"""

import argparse
import socket
import sys
import threading
import time

END_OF_DATA = b"\r\n.\r\n"
BLOCK = 1 << 20


class Connection:
    def __init__(self, sock):
        self.sock = sock
        self.pending = b""

    def read_line(self):
        while b"\n" not in self.pending:
            chunk = self.sock.recv(BLOCK)
            if not chunk:
                return None
            self.pending += chunk
        line, _, self.pending = self.pending.partition(b"\n")
        return line.rstrip(b"\r")

    def read_data(self):
        """Counts the DATA text (its last CR LF included) up to the end mark, keeping only a
        short tail in memory to find the mark across block boundaries."""
        total = 0
        tail = b"\r\n" + self.pending  # the DATA line's own CR LF precedes the text
        self.pending = b""
        while True:
            at = tail.find(END_OF_DATA)
            if at >= 0:
                total += at
                self.pending = tail[at + len(END_OF_DATA):]
                return total
            keep = len(END_OF_DATA) - 1
            total += max(0, len(tail) - keep)
            tail = tail[-keep:]
            chunk = self.sock.recv(BLOCK)
            if not chunk:
                return -1
            tail += chunk

    def reply(self, text):
        self.sock.sendall(text.encode() + b"\r\n")


def serve_connection(sock):
    conn = Connection(sock)
    conn.reply("220 sink ready")
    while True:
        line = conn.read_line()
        if line is None:
            return
        verb = line[:4].upper()
        if verb == b"DATA":
            conn.reply("354 go ahead")
            start = time.monotonic()
            size = conn.read_data()
            if size < 0:
                return
            seconds = max(time.monotonic() - start, 1e-9)
            print("sink: %d bytes of DATA in %.3f s (%.0f MB/s)" % (size, seconds, size / seconds / 1e6),
                  file=sys.stderr, flush=True)
            conn.reply("250 accepted")
        elif verb == b"QUIT":
            conn.reply("221 bye")
            return
        elif verb == b"EHLO":
            conn.reply("250-sink")
            conn.reply("250 8BITMIME")
        else:
            conn.reply("250 ok")


def serve(host, port, lifetime):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((host, port))
    listener.listen(4)
    print(listener.getsockname()[1], flush=True)
    deadline = time.monotonic() + lifetime
    while True:
        remaining = deadline - time.monotonic()
        if remaining <= 0:
            return
        listener.settimeout(remaining)
        try:
            sock, _ = listener.accept()
        except socket.timeout:
            return
        sock.settimeout(max(deadline - time.monotonic(), 1))
        with sock:
            try:
                serve_connection(sock)
            except (OSError, socket.timeout):
                pass


def self_test(megabytes):
    """Feeds the sink from a second thread in 1 MB blocks and prints the sink's rate."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    port = listener.getsockname()[1]
    block = (b"A" * 75 + b"\r\n") * (BLOCK // 77)

    def feed():
        with socket.create_connection(("127.0.0.1", port)) as c:
            c.recv(100)
            c.sendall(b"DATA\r\n")
            c.recv(100)
            for _ in range(megabytes):
                c.sendall(block)
            c.sendall(b".\r\nQUIT\r\n")
            while c.recv(100):
                pass

    feeder = threading.Thread(target=feed)
    feeder.start()
    sock, _ = listener.accept()
    with sock:
        serve_connection(sock)
    feeder.join()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--lifetime", type=float, default=600.0)
    parser.add_argument("--self-test", type=int, metavar="MEGABYTES")
    args = parser.parse_args()
    if args.self_test:
        self_test(args.self_test)
    else:
        if not args.host.startswith("127."):
            parser.error("the sink listens on loopback only")
        serve(args.host, args.port, args.lifetime)


if __name__ == "__main__":
    main()
