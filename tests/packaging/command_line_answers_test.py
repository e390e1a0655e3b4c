"""The program's answers on the command line, as a user gets them in a terminal without any
display or session bus: --help and --version on standard output with status 0, an unknown option
on standard error with status 2, and nothing started or written. The manual pages document every
option that --help lists and pass man's own checks.

Usage: command_line_answers_test.py <melvora executable> <expected --version line> <man page>...
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

APP = EXPECTED_VERSION = None
MAN_PAGES = []


class CommandLineAnswers(unittest.TestCase):
    def setUp(self):
        home = tempfile.TemporaryDirectory()
        self.addCleanup(home.cleanup)
        self.home = Path(home.name)
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_CONFIG_HOME",
                                 "XDG_DATA_HOME", "XDG_RUNTIME_DIR")}
        self.env["HOME"] = str(self.home)

    def run_app(self, *args, stdout=subprocess.PIPE):
        return subprocess.run([APP, *args], env=self.env, stdout=stdout, stderr=subprocess.PIPE, timeout=30)

    def assert_nothing_started(self):
        # Scheme registration and settings would have written below HOME.
        self.assertEqual(list(self.home.iterdir()), [])

    def test_version_and_help_answer_on_standard_output(self):
        for args, check in [
            (["--version"], lambda out: self.assertEqual(out, EXPECTED_VERSION + "\n")),
            (["--help"], lambda out: self.assertTrue(out.startswith("Kullanım: melvora "), out)),
            (["-h"], lambda out: self.assertIn("--version", out)),
            (["korvanex://Tasks/42", "--version"], lambda out: self.assertEqual(out, EXPECTED_VERSION + "\n")),
        ]:
            with self.subTest(args=args):
                done = self.run_app(*args)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stderr, b"")
                check(done.stdout.decode("utf-8"))
        self.assert_nothing_started()

    def test_unknown_option_shows_the_short_usage_on_standard_error(self):
        done = self.run_app("--frobnicate", "korvanex://x")
        self.assertEqual(done.returncode, 2)
        self.assertEqual(done.stdout, b"")
        self.assertEqual(done.stderr.decode("utf-8"),
                         "melvora: bilinmeyen seçenek: --frobnicate\n"
                         "Kullanım: melvora [SEÇENEK]... [korvanex://BAĞLANTI]\n"
                         "Daha fazla bilgi için: melvora --help\n")
        self.assert_nothing_started()

    def test_help_that_cannot_be_written_is_not_a_success(self):
        with open("/dev/full", "wb") as full:
            done = self.run_app("--help", stdout=full)
        self.assertNotEqual(done.returncode, 0)

    def test_manual_pages_document_every_option_of_the_help(self):
        help_text = self.run_app("--help").stdout.decode("utf-8")
        options = re.findall(r"(?<![\w-])(--?[a-z][a-z-]*)", help_text.split("Seçenekler:", 1)[1].split("\n\n", 1)[0])
        self.assertEqual(sorted(options), ["--help", "--version", "-h"])
        for page in MAN_PAGES:
            roff = Path(page).read_text(encoding="utf-8")
            for option in options:
                with self.subTest(page=page, option=option):
                    self.assertIn(option.replace("-", "\\-"), roff)

    @unittest.skipUnless(shutil.which("man"), "man is not installed")
    def test_manual_pages_format_without_warnings(self):
        for page in MAN_PAGES:
            with self.subTest(page=page):
                # As lintian checks them.
                done = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", page],
                                      env={**self.env, "LC_ALL": "C.UTF-8", "MANROFFSEQ": "", "MANWIDTH": "80"},
                                      stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=60)
                self.assertEqual(done.returncode, 0)
                self.assertEqual(done.stderr.decode("utf-8", "replace"), "")


if __name__ == "__main__":
    APP, EXPECTED_VERSION, *MAN_PAGES = sys.argv[1:]
    unittest.main(argv=sys.argv[:1])
