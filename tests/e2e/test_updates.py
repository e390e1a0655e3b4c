"""Self-update end to end: the stand-in's policy and signed packages, the real app's toast and
forced-update screen, verification, the installer and the restart.

One app for the whole sequence (the first check waits its 30 s once); its tests run in order. The
app runs from a copy of the binary, and the stand-in installer the test gives it replaces that copy
with a small program that records how it was started: so the last step sees the restart start the
new version at the path the app was started from. Checks after the first one are asked for through
the window's focus rule (a check on focus once the last answer is over 4 hours old), with the page's
clock moved ahead for that one moment.
"""
import base64
import json
import os
import shutil
import stat
import subprocess
import tempfile
import time
import unittest

import harness
from harness import App
from sim import DEV_PORT, Sim

SKIPPED_KEY = "korvanex.skipped-version"

FIND_BUTTON = """
const [text] = arguments;
return [...document.querySelectorAll('button')].find(b => b.textContent.trim() === text) || null;
"""
FIND_BUTTON_ENABLED = """
const [text] = arguments;
return [...document.querySelectorAll('button')].find(b => b.textContent.trim() === text && !b.disabled) || null;
"""
TOAST_TITLES = "[...document.querySelectorAll('[data-sonner-toast] [data-title]')].map(t => t.textContent)"
# A check on focus needs the last answer to be over 4 hours old: the page's clock runs 5 hours
# ahead while the focus event is handled, then returns.
STALE_FOCUS = """
const real = Date.now;
Date.now = () => real.call(Date) + 5 * 3600 * 1000;
try { window.dispatchEvent(new Event('focus')); } finally { Date.now = real; }
return true;
"""


def sh(*args, **kw):
    return subprocess.run(args, check=True, capture_output=True, **kw)


def executable(path, text):
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)


class UpdateFlow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="e2e-update-")
        d = cls.dir
        cls.record = os.path.join(d, "record")
        os.mkdir(cls.record)

        # Our key, another key, and packages signed (or not) with them.
        for name in ("ours", "other"):
            sh("minisign", "-G", "-W", "-f", "-p", f"{d}/{name}.pub", "-s", f"{d}/{name}.key")
        with open(f"{d}/ours.pub", "rb") as f:
            cls.pubkey = base64.b64encode(f.read()).decode()
        cls.package_bytes = b"!<arch>\ndebian-binary   melvora 1.2.1 test package\n" + os.urandom(2048)
        cls.packages = {}
        # The signed comment names the release: the version and the file the stand-in serves it as.
        comment = "timestamp:1700000000\tfile:melvora_1.2.1_amd64.deb\tversion:1.2.1"
        for name, key in (("good", "ours"), ("foreign", "other")):
            path = f"{d}/{name}.deb"
            with open(path, "wb") as f:
                f.write(cls.package_bytes)
            sh("minisign", "-S", "-s", f"{d}/{key}.key", "-m", path, "-x", f"{path}.minisig", "-t", comment)
            cls.packages[name] = path
        tampered = bytearray(cls.package_bytes)
        tampered[100] ^= 0x01
        with open(f"{d}/tampered.deb", "wb") as f:
            f.write(tampered)

        # The app runs from a copy; installing replaces the copy as a package would.
        cls.app_path = os.path.join(d, "bin", "melvora")
        os.mkdir(os.path.dirname(cls.app_path))
        shutil.copy2(os.path.abspath(harness.APP), cls.app_path)
        new_version = os.path.join(d, "new-version")
        executable(new_version, f"#!/bin/sh\nprintf '%s\\n' \"$@\" > '{cls.record}/restarted'\n")
        installer = os.path.join(d, "installer")
        executable(installer, "#!/bin/sh\nset -e\n"
                   f"printf '%s\\n' \"$@\" > '{cls.record}/args'\n"
                   f"cp \"$2\" '{cls.record}/package'\n"
                   f"cp '{new_version}' '{cls.app_path}.new'\n"
                   f"mv -f '{cls.app_path}.new' '{cls.app_path}'\n")

        # The app starts the real installer helper directly (pkexec's place); the helper copies and
        # verifies the package in its own folder, then runs the stand-in installer on that copy.
        helper = os.path.join(os.path.dirname(os.path.abspath(harness.APP)), "melvora-install-update")
        cls.helper_dir = os.path.join(d, "root-only")

        cls.sim = Sim(port=DEV_PORT)
        # Newer, but the running 1.1.0 is still accepted: an offer, not the forced screen.
        cls.sim.update_policy(policy={"version": "1.2.0", "minVersion": "1.0.0", "releaseNotes": "Daha hızlı aktarım",
                                      "forceUpdate": True})
        saved_app = harness.APP
        harness.APP = cls.app_path
        try:
            cls.app = App(env={"MELVORA_TEST_UPDATER_PUBKEY": cls.pubkey,
                               "MELVORA_TEST_UPDATER_INSTALLER": json.dumps([helper, "{package}", "{signature}"]),
                               "MELVORA_TEST_INSTALL_UPDATE_DIR": cls.helper_dir,
                               "MELVORA_TEST_INSTALL_UPDATE_COMMAND": json.dumps([installer, "install", "{package}"])})
        except Exception:
            cls.sim.stop()
            raise
        finally:
            harness.APP = saved_app

    @classmethod
    def tearDownClass(cls):
        cls.app.close()
        cls.sim.stop()
        shutil.rmtree(cls.dir, ignore_errors=True)

    # ---- helpers ----
    def release(self, package, signed_with=None, version="1.2.1"):
        """Offers `package` at the update endpoint, with the signature of `signed_with` (or none)."""
        release = {"version": version, "packagePath": package, "notes": "Test sürümü"}
        if signed_with:
            release["signaturePath"] = signed_with + ".minisig"
        self.sim.update_policy(release=release)

    def check_now(self):
        self.app.execute(STALE_FOCUS)

    def text(self):
        return self.app.execute("return document.body.innerText")

    def click(self, label, timeout=10):
        """Clicks the enabled button labelled `label` once it is there."""
        self.app.wait_for("return !!(function(){" + FIND_BUTTON_ENABLED.replace("const [text] = arguments;", f"const text = {json.dumps(label)};") + "})()",
                          timeout=timeout)
        self.assertTrue(self.app.click(FIND_BUTTON_ENABLED, label), label)

    def wait_text(self, needle, timeout=10):
        self.app.wait_for(f"return document.body.innerText.includes({json.dumps(needle)})", timeout=timeout)

    def wait_gone(self, needle, timeout=10):
        self.app.wait_for(f"return !document.body.innerText.includes({json.dumps(needle)})", timeout=timeout)

    # ---- the sequence ----
    def test_1_newer_version_is_offered_and_can_be_skipped(self):
        # The first check runs 30 s after the window mounted.
        self.app.wait_for(f"return {TOAST_TITLES}.includes('v1.2.0 mevcut')", timeout=60)
        self.assertIn("Daha hızlı aktarım", self.text())
        self.assertNotIn("Güncelleme Gerekli", self.text())
        self.assertTrue(self.app.execute(FIND_BUTTON, "Güncelle"))
        self.click("Atla")
        self.app.wait_for(f"return !{TOAST_TITLES}.includes('v1.2.0 mevcut')")
        self.assertEqual(self.app.execute(f"return localStorage.getItem({json.dumps(SKIPPED_KEY)})"), "1.2.0")

    def test_2_min_version_above_the_running_one_forces_the_update(self):
        self.sim.update_policy(policy={"version": "1.3.0", "minVersion": "1.3.0",
                                       "releaseNotes": "Güvenlik düzeltmesi\nYeni aktarım ekranı", "forceUpdate": True})
        self.check_now()
        self.wait_text("Güncelleme Gerekli")
        text = self.text()
        for needle in ("Mevcut", "1.1.0", "Gerekli", "1.3.0+", "Yenilikler", "Güvenlik düzeltmesi", "Yeni aktarım ekranı"):
            self.assertIn(needle, text)
        # The notes keep their line break: the two lines are laid out one under the other.
        tops = self.app.execute(
            "const p = [...document.querySelectorAll('p')].find(p => p.textContent.includes('Güvenlik düzeltmesi'));"
            "const r = document.createRange(); r.selectNodeContents(p);"
            "return [...new Set([...r.getClientRects()].filter(x => x.width > 0).map(x => Math.round(x.top)))];")
        self.assertEqual(len(tops), 2, tops)
        self.assertTrue(self.app.execute(FIND_BUTTON, "Güncelle ve Yeniden Başlat"))

    def test_3_refused_packages_never_reach_the_installer(self):
        d = self.dir
        cases = [
            ("tampered", f"{d}/tampered.deb", self.packages["good"],
             "Güncelleme paketi doğrulanamadı: paket değiştirilmiş ya da bozuk"),
            ("another key", self.packages["foreign"], self.packages["foreign"],
             "Güncelleme paketi tanınmayan bir anahtarla imzalanmış"),
            ("unsigned", self.packages["good"], None, "Güncelleme paketinin imzası yok"),
            ("signed for another version", self.packages["good"], self.packages["good"],
             "Güncelleme paketinin imzası sunulan sürüme ait değil", "1.3.0"),
        ]
        self.wait_text("Güncelleme Gerekli")
        for name, package, signature, message, *version in cases:
            with self.subTest(name):
                self.release(package, signature, *version)
                self.click("Tekrar Dene" if self.app.execute(FIND_BUTTON, "Tekrar Dene") else "Güncelle ve Yeniden Başlat")
                self.app.wait_for("return [...document.querySelectorAll('[role=alert]')].map(a => a.textContent)"
                                  f".some(t => t.includes({json.dumps(message)}))", timeout=20)
                self.assertTrue(self.app.execute(FIND_BUTTON, "Tekrar Dene"))
                self.assertEqual(os.listdir(self.record), [])

    def test_4_update_from_the_toast_installs_the_signed_package_and_restarts(self):
        # No longer forced; 1.2.0 was skipped but 1.2.1 is new.
        self.sim.update_policy(policy={"version": "1.2.1", "minVersion": "1.0.0", "releaseNotes": "", "forceUpdate": False})
        self.release(self.packages["good"], self.packages["good"], version="1.2.1")
        self.check_now()
        self.wait_gone("Güncelleme Gerekli")
        self.app.wait_for(f"return {TOAST_TITLES}.includes('v1.2.1 mevcut')")
        self.assertIn("Yeni bir güncelleme yayımlandı", self.text())
        self.click("Güncelle")

        restarted = os.path.join(self.record, "restarted")
        deadline = time.time() + 30
        while time.time() < deadline and not os.path.exists(restarted):
            time.sleep(0.2)
        with open(os.path.join(self.record, "args")) as f:
            args = f.read().splitlines()
        self.assertEqual(args[0], "install")
        self.assertTrue(args[1].endswith(".deb"), args)
        with open(os.path.join(self.record, "package"), "rb") as f:
            self.assertEqual(f.read(), self.package_bytes)
        # The installer got the helper's own verified copy, which is removed afterwards, as is the
        # download in the user's private folder.
        self.assertTrue(args[1].startswith(self.helper_dir + os.sep), args)
        self.assertFalse(os.path.exists(args[1]))
        self.assertEqual(os.listdir(self.helper_dir), [])
        # The restart started what is now at the app's path, with the arguments it was started with.
        self.assertTrue(os.path.exists(restarted), "the app did not restart")
        with open(restarted) as f:
            self.assertIn("--automation", f.read().splitlines())


if __name__ == "__main__":
    unittest.main()
