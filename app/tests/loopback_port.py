"""Test servers on a loopback port the kernel picks.

A server binds port 0 and reports the port it got, so no other process can take the port
between choosing it and listening on it: LoopbackController for aiosmtpd, listening_port for
a server that binds port 0 itself (the private Postfix)."""
import os
import socket
import sys
import time

from aiosmtpd.controller import Controller


class LoopbackController(Controller):
    """aiosmtpd's threaded controller on a listener bound here to 127.0.0.1 port 0; `port` is
    the port the kernel gave. Keyword options go to Controller (SMTP options included)."""

    def __init__(self, handler, **options):
        self.listener = socket.create_server(("127.0.0.1", 0))
        super().__init__(handler, hostname="127.0.0.1", port=self.listener.getsockname()[1], **options)

    def _create_server(self):
        # The server takes the listener over and closes it when it stops.
        return self.loop.create_server(self._factory_invoker, sock=self.listener, ssl=self.ssl_context)


def listening_port(pid_of, seconds):
    """The TCP port on 127.0.0.1 that the process named by pid_of() listens on, once it
    listens (pid_of gives None until the process is known); None after `seconds`."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        pid = pid_of()
        port = pid and _listening_port(pid)
        if port:
            return port
        time.sleep(0.1)
    return None


def _listening_port(pid):
    try:
        inodes = {os.readlink(os.path.join(f"/proc/{pid}/fd", fd)) for fd in os.listdir(f"/proc/{pid}/fd")}
        with open(f"/proc/{pid}/net/tcp") as table:
            rows = [line.split() for line in table.readlines()[1:]]
    except OSError:
        return None
    loopback = "%08X" % int.from_bytes(socket.inet_aton("127.0.0.1"), sys.byteorder)  # as /proc/net/tcp writes it
    for row in rows:
        address, port = row[1].split(":")
        listening = row[3] == "0A"
        if listening and address == loopback and f"socket:[{row[9]}]" in inodes:
            return int(port, 16)
    return None
