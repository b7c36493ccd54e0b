#!/usr/bin/python3
"""Photographs the Win32 window under Wine: the window idle, the yes/no dialog, the window
after a send to an aiosmtpd server on loopback, the message dialog and the settings dialog,
into docs/.

  screenshots.py PROGRAM OUTPUT-FOLDER    (WINEPREFIX names a prefix whose server runs)

The program runs in a Wine virtual desktop on the X display in DISPLAY, so that its windows
carry Wine's own title bars.
"""
import os
import subprocess
import sys
import time

from aiosmtpd.controller import Controller

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from windows_test_support import RecordingHandler, free_port  # noqa: E402

SIGHTS = {"idle": "postaci-win32-window.png", "question": "postaci-win32-question.png",
          "sent": "postaci-win32-window-sent.png", "message": "postaci-win32-message.png",
          "settings": "postaci-win32-settings.png"}


def main():
    program, folder = sys.argv[1], sys.argv[2]
    port = free_port()
    server = Controller(RecordingHandler(), hostname="127.0.0.1", port=port)
    server.start()
    display = os.environ["DISPLAY"]  # the one the prefix started on (scripts/screenshots-windows)
    env = dict(os.environ, DISPLAY=display, LANG="tr_TR.UTF-8", LC_ALL="tr_TR.UTF-8", WINEDEBUG="-all")
    for key, value in (("Desktop", "Default"),):
        subprocess.run(["wine", "reg", "add", r"HKCU\Software\Wine\Explorer", "/v", key, "/d", value, "/f"],
                       env=env, capture_output=True, timeout=60)
    subprocess.run(["wine", "reg", "add", r"HKCU\Software\Wine\Explorer\Desktops", "/v", "Default", "/d", "1000x720",
                    "/f"], env=env, capture_output=True, timeout=60)
    # The prefix's desktop started before the setting: it takes effect when the desktop
    # starts again, with the prefix's next server.
    subprocess.run(["wineserver", "-k"], env=env, capture_output=True, timeout=60)
    shots = subprocess.Popen(["wine", program, str(port)], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             text=True)
    written = 0
    try:
        for line in shots.stdout:
            fields = line.split()
            if len(fields) != 5 or fields[0] not in SIGHTS:
                continue
            name = SIGHTS[fields[0]]
            x, y, width, height = (int(f) for f in fields[1:])
            time.sleep(1)  # the display catches up with the last drawing
            subprocess.run(["import", "-display", display, "-window", "root", "-crop", f"{width}x{height}+{x}+{y}",
                            "+repage", os.path.join(folder, name)], env=env, check=True, timeout=60)
            print("wrote", os.path.join(folder, name))
            written += 1
            shots.stdin.write("\n")
            shots.stdin.flush()
        shots.wait(timeout=60)
    finally:
        if shots.poll() is None:
            shots.kill()
        server.stop()
    sys.exit(0 if written == len(SIGHTS) else 1)


if __name__ == "__main__":
    main()
