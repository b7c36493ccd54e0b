"""What the scripts that run the Windows programs under Wine share: the recording SMTP
handler of the Linux end-to-end test (it refuses end_to_end.REFUSED) and its texts that no
code page holds."""
from end_to_end import REFUSED, WORLD_BODY, WORLD_SENDER_NAME, WORLD_SUBJECT, RecordingHandler  # noqa: F401 (shared with the importers)
