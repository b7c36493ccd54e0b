"""What the TLS end-to-end scripts share: the certificates made for the test, the forms in
which a password could leak, and running the tests against a given postaci-send."""
import argparse
import base64
import os
import subprocess
import sys
import unittest

# The command line of the running script (its --send), set by run_tests.
ARGUMENTS = None
SESSION_TESTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "smtp", "tests")


def make_certificates(folder):
    """The test CA and server certificates of make_test_certificates.sh, made in folder."""
    os.makedirs(folder, exist_ok=True)
    subprocess.run(["/bin/sh", os.path.join(SESSION_TESTS, "make_test_certificates.sh"), folder], check=True,
                   stdout=subprocess.DEVNULL, timeout=60)
    return folder


def secret_forms(user, password):
    """The password as it is, in Base64 (LOGIN) and inside the Base64 PLAIN answer."""
    plain = b"\0" + user.encode() + b"\0" + password.encode()
    return [password, base64.b64encode(password.encode()).decode(), base64.b64encode(plain).decode()]


def run_tests(skip_reason=None):
    """Parses --send (the postaci-send to test) into ARGUMENTS, exits 77 when skip_reason()
    gives a reason, and runs the tests of the script that called it."""
    global ARGUMENTS
    parser = argparse.ArgumentParser()
    parser.add_argument("--send", required=True)
    ARGUMENTS, rest = parser.parse_known_args()
    reason = skip_reason() if skip_reason else None
    if reason:
        print(reason + "; skipped", file=sys.stderr)
        sys.exit(77)
    unittest.main(module="__main__", argv=[sys.argv[0]] + rest, verbosity=2)
