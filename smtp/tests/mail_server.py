#!/usr/bin/python3
"""A real SMTP server for end-to-end tests: Debian's aiosmtpd on a loopback port.

Usage:
  /usr/bin/python3 mail_server.py --out DIR [--host 127.0.0.1] [--port 0]
                                  [--auth-login USER:PASSWORD] [--lifetime SECONDS]
                                  [--tls-cert PEM --tls-key PEM [--tls-mode starttls|implicit]
                                   [--tls-max-version 1.1]]
                                  [--auth-user USER:PASSWORD [--auth-exclude MECHANISM]]

Prints the listening port as the first line of standard output (then flushes), and for
every message the server accepts writes into DIR, numbered from 1 (NNNN = 0001, ...):

  NNNN.eml         the message exactly as received after DATA (dot-unstuffed, CR LF lines)
  NNNN.json        envelope and a parse made with Python's email package (see summarize)
  NNNN.txt         the same summary as "key<TAB>value" lines for callers without JSON;
                   values are UTF-8 with control bytes written as \\xNN
  NNNN.part.K.bin  the decoded payload of the K-th non-multipart part (K from 1)

Files of one message appear atomically: NNNN.json is renamed into place last, so a caller
waiting for it finds the other files complete.

With --auth-login the server offers "AUTH LOGIN" (without TLS, loopback only) and accepts
exactly that user and password; the user that logged in is recorded in the summary.
With --tls-cert and --tls-key the server speaks TLS with that certificate: after STARTTLS,
which it then requires before mail (the default), or from the first byte (implicit);
--tls-max-version 1.1 makes it speak nothing newer than TLS 1.1 (a server of old).
With --auth-user it offers AUTH PLAIN and LOGIN (less --auth-exclude) over TLS only and
accepts exactly that user and password; the mechanism used is recorded as well.
The server stops by itself after --lifetime seconds (default 300), on SIGTERM or SIGINT,
and when its standard input reaches end of file if --exit-on-eof is given.
"""

import argparse
import asyncio
import email
import email.header
import email.policy
import json
import os
import signal
import ssl
import sys
import warnings

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

warnings.filterwarnings("ignore", category=DeprecationWarning)


def visible(text):
    """Control bytes (and the backslash) made visible, so one value stays on one line."""
    out = []
    for ch in text:
        if ch == "\\":
            out.append("\\\\")
        elif ord(ch) < 32 or ord(ch) == 127:
            out.append("\\x%02x" % ord(ch))
        else:
            out.append(ch)
    return "".join(out)


def decode_header_text(raw):
    """An RFC 2047 header value decoded to Unicode (unknown charsets kept as raw text)."""
    try:
        return str(email.header.make_header(email.header.decode_header(raw)))
    except (LookupError, UnicodeDecodeError, email.errors.HeaderParseError):
        return raw


def summarize(data, envelope, session):
    message = email.message_from_bytes(data, policy=email.policy.compat32)
    summary = {
        "mail_from": envelope.mail_from,
        "rcpt_tos": list(envelope.rcpt_tos),
        "helo": session.host_name,
        "auth_user": getattr(session, "postaci_auth_user", None),
        "auth_mechanism": getattr(session, "postaci_auth_mechanism", None),
        "size": len(data),
        "headers": [[name, value] for name, value in message.items()],
        "decoded_headers": {name: decode_header_text(value) for name, value in message.items()},
        "defects": [type(d).__name__ for d in message.defects],
        "parts": [],
    }
    for part in message.walk():
        if part.is_multipart():
            continue
        payload = part.get_payload(decode=True) or b""
        summary["parts"].append({
            "content_type": part.get_content_type(),
            "filename": part.get_filename(),
            "transfer_encoding": part.get("Content-Transfer-Encoding"),
            "size": len(payload),
            "defects": [type(d).__name__ for d in part.defects],
            "payload": payload,
        })
    return summary


def flat_lines(summary):
    lines = [
        ("mail_from", summary["mail_from"]),
        ("rcpt_count", str(len(summary["rcpt_tos"]))),
    ]
    lines += [("rcpt", r) for r in summary["rcpt_tos"]]
    lines += [("helo", summary["helo"] or ""), ("auth_user", summary["auth_user"] or ""),
              ("auth_mechanism", summary["auth_mechanism"] or ""),
              ("size", str(summary["size"])), ("defects", ",".join(summary["defects"]))]
    lines += [("header." + name, value) for name, value in summary["headers"]]
    lines += [("decoded." + name, value) for name, value in summary["decoded_headers"].items()]
    lines.append(("part_count", str(len(summary["parts"]))))
    for k, part in enumerate(summary["parts"], 1):
        for key in ("content_type", "filename", "transfer_encoding", "size"):
            value = part[key]
            lines.append(("part.%d.%s" % (k, key), "" if value is None else str(value)))
        lines.append(("part.%d.defects" % k, ",".join(part["defects"])))
    return "".join("%s\t%s\n" % (visible(k), visible(v)) for k, v in lines)


class RecordingHandler:
    def __init__(self, out_dir):
        self.out_dir = out_dir
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        stem = os.path.join(self.out_dir, "%04d" % self.count)
        data = envelope.original_content or envelope.content
        with open(stem + ".eml", "wb") as f:
            f.write(data)
        summary = summarize(data, envelope, session)
        for k, part in enumerate(summary["parts"], 1):
            with open("%s.part.%d.bin" % (stem, k), "wb") as f:
                f.write(part.pop("payload"))
        with open(stem + ".txt", "w", encoding="utf-8") as f:
            f.write(flat_lines(summary))
        with open(stem + ".json.tmp", "w", encoding="utf-8") as f:
            json.dump(summary, f, ensure_ascii=False, indent=1)
        os.replace(stem + ".json.tmp", stem + ".json")
        return "250 OK message %d accepted" % self.count


def make_authenticator(user, password, mechanisms=("LOGIN",)):
    def authenticate(server, session, envelope, mechanism, auth_data):
        if (mechanism in mechanisms and isinstance(auth_data, LoginPassword)
                and auth_data.login == user.encode() and auth_data.password == password.encode()):
            session.postaci_auth_user = user
            session.postaci_auth_mechanism = mechanism
            return AuthResult(success=True)
        return AuthResult(success=False, handled=False)
    return authenticate


def parse_arguments():
    parser = argparse.ArgumentParser(description="aiosmtpd on loopback for end-to-end tests")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0, help="0 picks a free port")
    parser.add_argument("--out", required=True, help="folder for the received messages")
    parser.add_argument("--auth-login", metavar="USER:PASSWORD")
    parser.add_argument("--lifetime", type=float, default=300.0)
    parser.add_argument("--exit-on-eof", action="store_true")
    parser.add_argument("--tls-cert")
    parser.add_argument("--tls-key")
    parser.add_argument("--tls-mode", choices=["starttls", "implicit"], default="starttls")
    parser.add_argument("--tls-max-version", choices=["1.1"])
    parser.add_argument("--auth-user", metavar="USER:PASSWORD")
    parser.add_argument("--auth-exclude", action="append", default=[])
    parser.add_argument("--stall-data", action="store_true",
                        help="answer DATA with 354, then stop reading: a server that takes no more")
    parser.add_argument("--hang-up-in-turn", action="store_true",
                        help="the n-th connection (from 0) is closed after n replies, the greeting "
                             "counted: one client meets a hang-up after every reply in turn")
    args = parser.parse_args()
    if not args.host.startswith("127.") and args.host not in ("localhost", "::1"):
        parser.error("the test server listens on loopback only")
    return args


class StallingSMTP(SMTP):
    """Answers DATA with 354 and then reads nothing more, so the client's writes back up."""

    async def smtp_DATA(self, arg):
        await self.push("354 End data with <CR><LF>.<CR><LF>")
        await asyncio.sleep(3600)


class HangingUpSMTP(SMTP):
    """Closes the n-th connection (from 0) after its n-th reply (a reply of several lines
    counts once, at its last line); the 0th before its greeting."""

    connections = 0

    def connection_made(self, transport):
        # Made again with the session's transport after STARTTLS: the count goes on.
        if not hasattr(self, "replies_left"):
            self.replies_left = HangingUpSMTP.connections
            HangingUpSMTP.connections += 1
        super().connection_made(transport)

    async def push(self, status):
        if self.replies_left == 0:
            self.transport.close()
            return
        await super().push(status)
        text = status.decode("ascii", "replace") if isinstance(status, bytes) else status
        if text[3:4] == "-":
            return  # a line of a reply that goes on
        self.replies_left -= 1
        if self.replies_left == 0:
            # Over TLS this is the session's transport: the closing alert, then the end.
            self.transport.close()


async def serve(args):
    os.makedirs(args.out, exist_ok=True)
    handler = RecordingHandler(args.out)
    options = dict(hostname="postaci-test.localdomain", data_size_limit=None,
                   decode_data=False, timeout=60)
    if args.auth_login:
        user, _, password = args.auth_login.partition(":")
        options.update(authenticator=make_authenticator(user, password),
                       auth_require_tls=False, auth_exclude_mechanism=["PLAIN"])
    tls = None
    if args.tls_cert:
        tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        tls.load_cert_chain(args.tls_cert, args.tls_key)
        if args.tls_max_version == "1.1":
            tls.minimum_version = ssl.TLSVersion.TLSv1_1
            tls.maximum_version = ssl.TLSVersion.TLSv1_1
            tls.set_ciphers("DEFAULT:@SECLEVEL=0")
        if args.tls_mode == "starttls":
            options.update(tls_context=tls, require_starttls=True)
    if args.auth_user:
        user, _, password = args.auth_user.partition(":")
        mechanisms = tuple(m for m in ("PLAIN", "LOGIN") if m not in args.auth_exclude)
        # With implicit TLS the whole connection is protected, which aiosmtpd cannot see.
        options.update(authenticator=make_authenticator(user, password, mechanisms),
                       auth_require_tls=args.tls_mode == "starttls", auth_exclude_mechanism=args.auth_exclude)
    loop = asyncio.get_running_loop()
    implicit = tls if args.tls_mode == "implicit" else None
    session_class = StallingSMTP if args.stall_data else HangingUpSMTP if args.hang_up_in_turn else SMTP
    server = await loop.create_server(lambda: session_class(handler, **options), args.host, args.port, ssl=implicit)
    print(server.sockets[0].getsockname()[1], flush=True)

    stop = asyncio.Event()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, stop.set)
    if args.exit_on_eof:
        loop.add_reader(sys.stdin.fileno(), lambda: stop.set() if not os.read(sys.stdin.fileno(), 4096) else None)
    try:
        await asyncio.wait_for(stop.wait(), timeout=args.lifetime)
    except asyncio.TimeoutError:
        pass
    server.close()
    await server.wait_closed()


if __name__ == "__main__":
    asyncio.run(serve(parse_arguments()))
