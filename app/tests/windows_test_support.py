"""What the scripts that run the Windows programs under Wine share: the recording SMTP
handler of the Linux end-to-end test (it refuses end_to_end.REFUSED) and a free loopback port."""
import socket

from end_to_end import REFUSED, RecordingHandler  # noqa: F401 (shared with the importers)


def free_port():
    """A loopback port free at the moment (aiosmtpd's controller needs a number before it listens)."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]
