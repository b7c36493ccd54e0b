#!/usr/bin/python3
"""A loopback SMTP sink for scripts/big-attachment: answers every command, streams the
message without keeping it, and checks that the attachment is the Base64 of SIZE zero
bytes (a sparse file): exactly the right count of "A" between the part's headers and the
end of its last line, and the "=" padding the size calls for. Prints the port it listens
on, then one result line; exits 0 when the message was whole and right."""
import socket
import sys

size = int(sys.argv[1])
KEEP = 1 << 20

listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(1)
print(listener.getsockname()[1], flush=True)
listener.settimeout(600)
conn, _ = listener.accept()
conn.settimeout(600)
reader = conn.makefile("rb")


def reply(text):
    conn.sendall(text.encode() + b"\r\n")


reply("220 sink.test")
while True:
    line = reader.readline()
    if not line:
        print("FAIL: the client closed before DATA")
        sys.exit(1)
    if line.upper().startswith(b"DATA"):
        reply("354 go")
        break
    reply("250 OK")

head = bytearray()
tail = b""
total = 0
a_count = 0
while True:
    chunk = reader.read1(1 << 22)
    if not chunk:
        print("FAIL: the client closed before the end mark")
        sys.exit(1)
    if len(head) < KEEP:
        head += chunk[: KEEP - len(head)]
    total += len(chunk)
    a_count += chunk.count(b"A")
    tail = (tail + chunk)[-KEEP:]
    if tail.endswith(b"\r\n.\r\n"):
        break
reply("250 queued")
reader.readline()  # QUIT
conn.close()

start = head.find(b"Content-Disposition: attachment")
start = head.find(b"\r\n\r\n", start) + 4
padding = {0: b"", 1: b"==", 2: b"="}[size % 3]
end_of_base64 = tail.rfind(b"A" + padding + b"\r\n") + 1 + len(padding)
a_outside = head[:start].count(b"A") + tail[end_of_base64:].count(b"A")
expected = 4 * (size // 3) + (4 - len(padding) if size % 3 else 0)
found = a_count - a_outside
ok = found == expected
print(("OK" if ok else "FAIL") + f": {total} bytes of DATA, {found} Base64 'A' of {expected} expected")
sys.exit(0 if ok else 1)
