#!/usr/bin/python3
"""Photographs the Win32 window under Wine: the window idle, the yes/no dialog, the window
after a send to an aiosmtpd server on loopback, the message dialog, the settings dialog,
the window during the upload of a 40 MB attachment to a loopback server that reads it at
4 MiB/s (app/tests/slow_smtp_sink.py) and after the click on İptal, into docs/; then the
same tour once more at 150 % (LogPixels 144), of which the window idle and during the
upload, the yes/no dialog and the settings dialog are kept.

  screenshots.py PROGRAM OUTPUT-FOLDER    (WINEPREFIX names a prefix whose server runs)

The program runs in a Wine virtual desktop on the X display in DISPLAY, so that its windows
carry Wine's own title bars.
"""
import os
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from loopback_port import LoopbackController  # noqa: E402
from slow_smtp_sink import SlowSmtpSink  # noqa: E402
from windows_test_support import RecordingHandler  # noqa: E402

SIGHTS = {"idle": "postaci-win32-window.png", "question": "postaci-win32-question.png",
          "sent": "postaci-win32-window-sent.png", "message": "postaci-win32-message.png",
          "settings": "postaci-win32-settings.png", "sending": "postaci-win32-window-sending.png",
          "cancelled": "postaci-win32-window-cancelled.png"}
SIGHTS_AT_150 = {"idle": "postaci-win32-window-150.png", "question": "postaci-win32-question-150.png",
                 "settings": "postaci-win32-settings-150.png", "sending": "postaci-win32-window-sending-150.png"}
# The longest a tour may take (about 15 s when it goes well): a sight that never comes ends it.
TOUR_LIMIT = 180
# The attachment of the upload, under the prefix's drive C: (the prefix is removed afterwards).
ATTACHMENT = ("belgeler", "şubat-raporu.txt")
ATTACHMENT_LINE = "Şubat 2026 satış raporu: bölge, ürün, adet, tutar; her satır bir satış.\n".encode()
ATTACHMENT_SIZE = 40 * 1000 * 1000


def write_attachment():
    """The attachment's path as the program names it."""
    folder = os.path.join(os.environ["WINEPREFIX"], "drive_c", ATTACHMENT[0])
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, ATTACHMENT[1]), "wb") as f:
        block = ATTACHMENT_LINE * (1 << 14)
        for _ in range(ATTACHMENT_SIZE // len(block)):
            f.write(block)
    return "C:\\" + "\\".join(ATTACHMENT)


def wine_reg_add(env, key, name, value, kind="REG_SZ"):
    subprocess.run(["wine", "reg", "add", key, "/v", name, "/t", kind, "/d", value, "/f"], env=env,
                   capture_output=True, timeout=60, check=True)


def restart_desktop(env):
    """The desktop and the DPI are read when the prefix's server starts: the next program
    starts a new one."""
    subprocess.run(["wineserver", "-k"], env=env, capture_output=True, timeout=60)
    subprocess.run(["wineserver", "-w"], env=env, capture_output=True, timeout=60)


def photograph(command, env, folder, sights):
    """Runs the program through its tour; the sights named in `sights` are written, the
    others only let it go on. The number of pictures written."""
    shots = subprocess.Popen(["wine"] + command, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             text=True)
    limit = threading.Timer(TOUR_LIMIT, shots.kill)
    limit.start()
    written = 0
    last = "the start"
    try:
        for line in shots.stdout:
            fields = line.split()
            if len(fields) != 5 or fields[0] not in SIGHTS:
                continue
            last = fields[0]
            if fields[0] in sights:
                x, y, width, height = (int(f) for f in fields[1:])
                time.sleep(1)  # the display catches up with the last drawing
                path = os.path.join(folder, sights[fields[0]])
                subprocess.run(["import", "-display", env["DISPLAY"], "-window", "root", "-crop",
                                f"{width}x{height}+{x}+{y}", "+repage", path], env=env, check=True, timeout=60)
                print("wrote", path)
                written += 1
            shots.stdin.write("\n")
            shots.stdin.flush()
        shots.wait(timeout=60)
    finally:
        limit.cancel()
        if shots.poll() is None:
            shots.kill()
            shots.wait(timeout=60)
    if shots.returncode != 0:
        print(f"the tour stopped after {last} (exit {shots.returncode})", file=sys.stderr)
    return written


def main():
    program, folder = sys.argv[1], sys.argv[2]
    server = LoopbackController(RecordingHandler())
    server.start()
    slow = SlowSmtpSink(4 * 1024 * 1024, keep=False)
    display = os.environ["DISPLAY"]  # the one the prefix started on (scripts/screenshots-windows)
    env = dict(os.environ, DISPLAY=display, LANG="tr_TR.UTF-8", LC_ALL="tr_TR.UTF-8", WINEDEBUG="-all")
    try:
        command = [program, str(server.port), str(slow.port), write_attachment()]
        wine_reg_add(env, r"HKCU\Software\Wine\Explorer", "Desktop", "Default")
        wine_reg_add(env, r"HKCU\Software\Wine\Explorer\Desktops", "Default", "1000x720")
        restart_desktop(env)
        written = photograph(command, env, folder, SIGHTS)
        # 150 %: the window is half as large again, so is the desktop it needs.
        wine_reg_add(env, r"HKCU\Control Panel\Desktop", "LogPixels", "144", "REG_DWORD")
        wine_reg_add(env, r"HKCU\Software\Wine\Explorer\Desktops", "Default", "1500x1080")
        restart_desktop(env)
        written += photograph(command, env, folder, SIGHTS_AT_150)
    finally:
        slow.stop()
        server.stop()
    sys.exit(0 if written == len(SIGHTS) + len(SIGHTS_AT_150) else 1)


if __name__ == "__main__":
    main()
