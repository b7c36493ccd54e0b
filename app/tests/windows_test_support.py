"""What the scripts that run the Windows programs under Wine share: the recording SMTP
handler of the Linux end-to-end test (it refuses end_to_end.REFUSED)."""
from end_to_end import REFUSED, RecordingHandler  # noqa: F401 (shared with the importers)
