#!/usr/bin/python3
"""postaci-send against a private Postfix that requires TLS and a Cyrus SASL login.

The Postfix instance is the test's own: configuration, queue, Maildir and log in a
temporary folder, its master process started in the foreground by this script on a free
loopback port and stopped by its PID. Postfix requires STARTTLS before anything else
(smtpd_tls_security_level = encrypt) and a login (Cyrus SASL, auxprop sasldb, a test
database made with saslpasswd2, cyrus_sasl_config_path pointing into the private
configuration); it relays nothing and delivers postaci.test into the Maildir. The
certificates come from smtp/tests/make_test_certificates.sh. Skips (exit 77) when not run
as root, which the master process needs.
"""
import email
import email.policy
import glob
import os
import pwd
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest

from tls_test_support import make_certificates, run_tests
import tls_test_support

USER = "kullanici"
PASSWORD = "Postfix-Parola-7"
DOMAIN = "postaci.test"

MASTER_CF = """\
{port} inet n - n - - smtpd
cleanup unix n - n - 0 cleanup
qmgr unix n - n 300 1 qmgr
tlsmgr unix - - n 1000? 1 tlsmgr
rewrite unix - - n - - trivial-rewrite
bounce unix - - n - 0 bounce
defer unix - - n - 0 bounce
trace unix - - n - 0 bounce
verify unix - - n - 1 verify
flush unix n - n 1000? 0 flush
proxymap unix - - n - - proxymap
showq unix n - n - - showq
error unix - - n - - error
retry unix - - n - - error
discard unix - - n - - discard
virtual unix - n n - - virtual
anvil unix - - n - 1 anvil
scache unix - - n - 1 scache
postlog unix-dgram n - n - 1 postlogd
"""

MAIN_CF = """\
compatibility_level = 3.6
queue_directory = {root}/queue
data_directory = {root}/data
mail_owner = postfix
setgid_group = postdrop
myhostname = mx.{domain}
mydomain = {domain}
mydestination =
inet_interfaces = 127.0.0.1
inet_protocols = ipv4
maillog_file = {root}/postfix.log
maillog_file_prefixes = {root}/
alias_maps =
alias_database =
biff = no
smtputf8_enable = no
virtual_mailbox_domains = {domain}
virtual_mailbox_base = {root}/mail
virtual_mailbox_maps = static:inbox/
virtual_uid_maps = static:{uid}
virtual_gid_maps = static:{gid}
"""

# The TLS and login settings of this script's Postfix.
MAIN_CF_TLS = """\
mynetworks = 192.0.2.1/32
smtpd_tls_security_level = encrypt
smtpd_tls_cert_file = {certificates}/good.pem
smtpd_tls_key_file = {certificates}/good.key
smtpd_tls_auth_only = yes
smtpd_sasl_auth_enable = yes
smtpd_sasl_type = cyrus
smtpd_sasl_path = smtpd
cyrus_sasl_config_path = {root}/conf/sasl
smtpd_sasl_local_domain = {domain}
smtpd_relay_restrictions = permit_sasl_authenticated, reject
smtpd_recipient_restrictions = permit_sasl_authenticated, reject
"""

SMTPD_CONF = """\
pwcheck_method: auxprop
auxprop_plugin: sasldb
mech_list: PLAIN LOGIN
sasldb_path: {root}/sasl/sasldb2
"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return True
        except OSError:
            time.sleep(0.1)
    return False


class PrivatePostfix:
    def __init__(self, root, certificates, settings=MAIN_CF_TLS):
        self.root = root
        self.port = free_port()
        owner = pwd.getpwnam("postfix")
        values = dict(root=root, domain=DOMAIN, certificates=certificates, uid=owner.pw_uid,
                      gid=owner.pw_gid, port="127.0.0.1:%d" % self.port)
        conf = os.path.join(root, "conf")
        os.makedirs(conf)
        for name in ("queue", "data", "mail", "sasl"):
            os.makedirs(os.path.join(root, name))
        with open(os.path.join(conf, "main.cf"), "w") as f:
            f.write((MAIN_CF + settings).format(**values))
        with open(os.path.join(conf, "master.cf"), "w") as f:
            f.write(MASTER_CF.format(**values))
        # The SASL configuration of smtpd, in the folder Debian's Postfix looks in beside
        # its configuration, which cyrus_sasl_config_path names as well.
        os.makedirs(os.path.join(conf, "sasl"))
        with open(os.path.join(conf, "sasl", "smtpd.conf"), "w") as f:
            f.write(SMTPD_CONF.format(**values))
        sasldb = os.path.join(root, "sasl", "sasldb2")
        subprocess.run(["saslpasswd2", "-p", "-c", "-f", sasldb, "-u", DOMAIN, USER], input=PASSWORD.encode(),
                       check=True, timeout=30)
        os.chown(sasldb, owner.pw_uid, owner.pw_gid)
        os.chmod(sasldb, 0o600)
        for name in ("data", "mail"):
            os.chown(os.path.join(root, name), owner.pw_uid, owner.pw_gid)
        subprocess.run(["postfix", "-c", conf, "check"], check=True, timeout=60)
        self.master = subprocess.Popen(["postfix", "-c", conf, "start-fg"], stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL, start_new_session=True)
        if not wait_for_port(self.port, 30):
            self.stop()
            raise RuntimeError("Postfix did not listen in time:\n" + self.log())

    def log(self):
        try:
            with open(os.path.join(self.root, "postfix.log"), errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def delivered(self, count, seconds=30):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            files = sorted(glob.glob(os.path.join(self.root, "mail", "inbox", "new", "*")))
            if len(files) >= count:
                return files
            time.sleep(0.1)
        return sorted(glob.glob(os.path.join(self.root, "mail", "inbox", "new", "*")))

    def stop(self):
        """Postfix's own stop, which ends the master and its daemons; then the master's PID."""
        subprocess.run(["postfix", "-c", os.path.join(self.root, "conf"), "stop"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60)
        try:
            self.master.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.master.kill()
            self.master.wait(timeout=10)
        try:
            with open(os.path.join(self.root, "queue", "pid", "master.pid")) as f:
                os.kill(int(f.read().strip()), signal.SIGKILL)
        except (OSError, ValueError):
            pass


class PrivatePostfixCase(unittest.TestCase):
    """Starts a private Postfix with SETTINGS for the tests of the class, stops it after them."""

    SETTINGS = MAIN_CF_TLS

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="postaci-postfix-")
        os.chmod(cls.folder, 0o755)  # the Postfix daemons run as postfix and read from here
        cls.certificates = make_certificates(os.path.join(cls.folder, "certificates"))
        for path in glob.glob(os.path.join(cls.certificates, "*")):
            os.chmod(path, 0o644 if os.path.isfile(path) else 0o755)
        try:
            cls.postfix = PrivatePostfix(os.path.join(cls.folder, "postfix"), cls.certificates, cls.SETTINGS)
        except BaseException:
            shutil.rmtree(cls.folder, ignore_errors=True)
            raise

    @classmethod
    def tearDownClass(cls):
        cls.postfix.stop()
        shutil.rmtree(cls.folder, ignore_errors=True)


class PostfixTls(PrivatePostfixCase):
    def send(self, *extra, password=PASSWORD):
        home = tempfile.mkdtemp(prefix="home-", dir=self.folder)
        env = {k: v for k, v in os.environ.items() if k != "POSTACI_PASSWORD"}
        env.update(HOME=home, LC_ALL="tr_TR.UTF-8", POSTACI_PASSWORD=password)
        arguments = [tls_test_support.ARGUMENTS.send, "--host", "localhost", "--port", str(self.postfix.port), "--cafile",
                     os.path.join(self.certificates, "ca.pem"), "--from", "gonderen@ornek.test",
                     "--to", "alici@" + DOMAIN, "--subject", "Postfix üzerinden şifreli",
                     "--body", "Merhaba,\nşifreli bağlantıyla.", "--yes", *extra]
        return subprocess.run(arguments, env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)

    def test_starttls_and_login_deliver_the_message_as_sent(self):
        before = len(self.postfix.delivered(0, 0))
        result = self.send("--security", "starttls", "--user", USER)
        output = result.stdout.decode() + result.stderr.decode()
        self.assertEqual(result.returncode, 0, output + self.postfix.log())
        self.assertIn("Status: Starting TLS.\n", result.stdout.decode())
        self.assertRegex(result.stdout.decode(), r"Status: TLS 1\.[23] with localhost\.\n")
        self.assertNotIn(PASSWORD, output)
        files = self.postfix.delivered(before + 1)
        self.assertEqual(len(files), before + 1, self.postfix.log())
        with open(files[-1], "rb") as f:
            message = email.message_from_binary_file(f, policy=email.policy.default)
        self.assertEqual(message["Subject"], "Postfix üzerinden şifreli")
        self.assertEqual(message["To"], "alici@" + DOMAIN)
        self.assertEqual(message["From"].addresses[0].addr_spec, "gonderen@ornek.test")
        # Maildir files end their lines with LF alone.
        self.assertEqual(message.get_payload(decode=True), "Merhaba,\nşifreli bağlantıyla.\n".encode("cp1254"))
        # RFC 3848: "ESMTPSA" is ESMTP with TLS (S) and a login (A).
        self.assertIn(" with ESMTPSA ", message["Received"])
        self.assertIn(USER + "@" + DOMAIN, self.postfix.log())

    def test_wrong_password_is_refused_with_the_servers_words(self):
        before = len(self.postfix.delivered(0, 0))
        result = self.send("--security", "starttls", "--user", USER, password="Yanlis-Parola")
        self.assertEqual(result.returncode, 1)
        self.assertIn("HATA VAR:5.7.8 Error: authentication failed", result.stdout.decode())
        self.assertNotIn("Yanlis-Parola", result.stdout.decode() + result.stderr.decode())
        self.assertEqual(len(self.postfix.delivered(before, 1)), before)

    def test_sending_in_the_clear_is_refused_by_the_server(self):
        result = self.send("--security", "none")
        self.assertEqual(result.returncode, 1)
        self.assertIn("HATA VAR:5.7.0 Must issue a STARTTLS command first", result.stdout.decode())


def missing_requirement():
    if os.geteuid() != 0 or shutil.which("postfix") is None or shutil.which("saslpasswd2") is None:
        return "the private Postfix needs root, postfix and saslpasswd2"
    return None


if __name__ == "__main__":
    run_tests(missing_requirement)
