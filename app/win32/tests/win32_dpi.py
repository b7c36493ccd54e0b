#!/usr/bin/python3
"""The Win32 window and its dialogs on screens of other DPIs, under Wine.

The driver sends each window WM_DPICHANGED by hand (144, 168, 120 and back to 96 DPI), the
dialogs while they show modally over the main window, and after each change compares the
window with its definition at that DPI: control rectangles, font heights, the fonts of
before given back, the window on the rectangle suggested. It prints one line a change.
Every wait has a time limit. WINEPREFIX names the prefix.
"""
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import win32_smoke  # noqa: E402 (its Xvfb and its command line: --driver, --wine)

WINDOWS = ["main", "message", "question", "settings", "password"]
DPIS = [144, 168, 120, 96]


class Win32DpiChange(unittest.TestCase):
    def test_every_window_lays_out_its_controls_and_fonts_again_at_the_new_dpi(self):
        display = win32_smoke.display_for(self)
        env = dict(os.environ, DISPLAY=display, LANG="tr_TR.UTF-8", LC_ALL="tr_TR.UTF-8", WINEDEBUG="-all")
        driver = win32_smoke.start_helper(self, [win32_smoke.ARGS.wine, win32_smoke.ARGS.driver], env=env,
                                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        stdout, stderr = win32_smoke.communicate_within(self, driver, 150)
        self.assertEqual(driver.returncode, 0, stdout.decode() + stderr.decode())
        shown = {}
        for line in stdout.decode().split("\n"):
            name, _, value = line.rstrip("\r").partition(": ")
            shown[name] = value
        for window in WINDOWS:
            for dpi in DPIS:
                with self.subTest(window=window, dpi=dpi):
                    result = shown.get(f"{window} {dpi}", "not reached")
                    count, _, verdict = result.partition(" controls ")
                    self.assertEqual(verdict, "ok", result)
                    self.assertGreater(int(count), 1, result)


if __name__ == "__main__":
    win32_smoke.main()
