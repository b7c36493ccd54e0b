"""postaci-send's progress line and its interrupt, against a loopback SMTP peer that
reads the message at a limited rate: on a pseudo-terminal standard error shows the
redrawn line (percentages rising, the last one 100), through a pipe it stays as it was;
Ctrl-C in the middle of the upload ends with 130 and the peer never sees the end mark."""
import argparse, os, pty, select, signal, subprocess, sys, tempfile, time, unittest

from slow_smtp_sink import SlowSmtpSink

SEND = None
RATE = 8 * 1024 * 1024  # bytes a second the peer reads


def command(peer, attachment):
    return [SEND, "--host", "127.0.0.1", "--port", str(peer.port), "--from", "ben@ornek.test",
            "--to", "sen@ornek.test", "--subject", "Buyuk", "--attach", attachment, "--yes", "--timeout", "20"]


class ConsoleProgress(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.TemporaryDirectory()
        self.env = dict(os.environ, HOME=self.home.name, LC_ALL="C.UTF-8")
        self.attachment = os.path.join(self.home.name, "buyuk.bin")
        with open(self.attachment, "wb") as f:
            f.write(os.urandom(12 * 1024 * 1024))

    def tearDown(self):
        self.home.cleanup()

    def peer(self):
        """The test's peer, reading DATA at RATE; stopped at the end of the test."""
        sink = SlowSmtpSink(RATE)
        self.addCleanup(sink.stop)
        return sink

    def run_on_pty(self, peer, interrupt_after=None):
        master, slave = pty.openpty()
        proc = subprocess.Popen(command(peer, self.attachment), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=slave, env=self.env)
        os.close(slave)
        seen = bytearray()
        deadline = time.monotonic() + 60
        try:
            while time.monotonic() < deadline:
                if interrupt_after and len(peer.data) > interrupt_after and proc.returncode is None:
                    proc.send_signal(signal.SIGINT)
                    interrupt_after = None
                ready, _, _ = select.select([master], [], [], 0.1)
                if ready:
                    try:
                        chunk = os.read(master, 65536)
                    except OSError:
                        chunk = b""
                    if not chunk and proc.poll() is not None:
                        break
                    seen += chunk
                elif proc.poll() is not None:
                    break
            proc.wait(timeout=10)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            os.close(master)
        with proc.stdout:
            out = proc.stdout.read().decode()
        return proc.returncode, seen.decode("utf-8", "replace"), out

    def test_terminal_shows_rising_progress_ending_at_100(self):
        peer = self.peer()
        status, err, _ = self.run_on_pty(peer)
        self.assertEqual(status, 0, err)
        percents = [int(part.split(" ")[0]) for part in err.split("\r%")[1:]]
        self.assertGreater(len(percents), 3, err)
        self.assertEqual(percents, sorted(percents))
        self.assertEqual(percents[-1], 100)
        self.assertIn(" MB/sn \u00b7 ", err)
        self.assertTrue(peer.end_mark)

    def test_pipe_shows_no_progress(self):
        peer = self.peer()
        result = subprocess.run(command(peer, self.attachment), stdin=subprocess.DEVNULL, capture_output=True,
                                env=self.env, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, b"")
        self.assertIn(b"Status: Disconnected.", result.stdout)

    def test_ctrl_c_mid_upload_cancels_without_the_end_mark(self):
        peer = self.peer()
        status, err, out = self.run_on_pty(peer, interrupt_after=2 * 1024 * 1024)
        self.assertEqual(status, 130, err)
        self.assertFalse(peer.end_mark)
        self.assertIn("Gönderim iptal edildi.", out)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--send", required=True)
    args, rest = parser.parse_known_args()
    SEND = args.send
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
