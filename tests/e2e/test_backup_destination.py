"""A backup folder through the real app: a fixture card copied and then moved by the media
transfer screen into a main folder on the disk and a backup folder on another file system
(/dev/shm), every byte compared on both, the card emptied only by the move; a backup on the
main folder's disk is warned about."""
import json
import os
import shutil
import tempfile
import unittest

from harness import App
from sim import Sim
from test_ingest import UDISKSCTL, digest, write_media

CARD_NAME = "FX3"
BACKUP_KEY = "korvanex.backup-folder"
TEXT = "return document.body.innerText"


def other_file_system():
    shm = "/dev/shm"
    if os.path.isdir(shm) and os.stat(shm).st_dev != os.stat(tempfile.gettempdir()).st_dev:
        return shm
    return None


@unittest.skipUnless(other_file_system(), "needs /dev/shm on its own file system")
class BackupDestination(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="backup-e2e-")
        os.makedirs("/run/media", exist_ok=True)
        cls.mount_root = tempfile.mkdtemp(prefix="melvora-e2e-", dir="/run/media")
        cls.card = os.path.join(cls.mount_root, CARD_NAME)
        cls.clip = os.path.join(cls.card, "PRIVATE", "M4ROOT", "CLIP")
        cls.sizes = {}
        # Two small clips (copied in a batch) and one large one (staged on its own), with a sidecar.
        for i, size in enumerate((700_000, 1 << 20, 12 << 20)):
            name = f"C000{i + 1}.MP4"
            write_media(os.path.join(cls.clip, name), size, 1_715_000_000 + i * 60, name)
            cls.sizes[name] = size
        with open(os.path.join(cls.clip, "C0003M01.XML"), "w") as f:
            f.write("<NonRealTimeMeta/>\n")
        cls.table = os.path.join(cls.dir, "mounts")
        with open(cls.table, "w") as f:
            f.write(f"/dev/vda1 / ext4 rw 0 0\n/dev/sdy1 {cls.card} exfat rw,nosuid 0 0\n")
        os.makedirs(os.path.join(cls.dir, "block", "sdy"))
        with open(os.path.join(cls.dir, "block", "sdy", "removable"), "w") as f:
            f.write("1\n")
        bin_dir = os.path.join(cls.dir, "bin")
        os.makedirs(bin_dir)
        for name, script in (("udisksctl", UDISKSCTL), ("eject", "#!/bin/sh\nexit 0\n")):
            with open(os.path.join(bin_dir, name), "w") as f:
                f.write(script)
            os.chmod(os.path.join(bin_dir, name), 0o755)
        cls.main = os.path.join(cls.dir, "Medya")
        cls.same_disk_backup = os.path.join(cls.dir, "Yedek")
        os.makedirs(cls.main)
        os.makedirs(cls.same_disk_backup)
        cls.backup = tempfile.mkdtemp(prefix="yedek-", dir=other_file_system())
        cls.sim = Sim(port=47831)
        cls.app = App(env={
            "MELVORA_TEST_MOUNT_TABLE": cls.table,
            "MELVORA_TEST_SYSFS_BLOCK": os.path.join(cls.dir, "block"),
            "MELVORA_TEST_DIALOG_MESSAGE_ANSWER": "ok",
            "MELVORA_E2E_DIR": cls.dir,
            "PATH": bin_dir + os.pathsep + os.environ.get("PATH", ""),
        })
        pair = cls.sim.login_as("usr_burak")
        cls.app.invoke("start_session", {"accessToken": pair["accessToken"], "refreshToken": pair["refreshToken"],
                                         "expiresIn": pair.get("expiresIn", 900)})
        cls.app.invoke("host:window.set_size", {"width": 1280, "height": 780})

    @classmethod
    def tearDownClass(cls):
        cls.app.close()
        cls.sim.stop()
        for path in (cls.mount_root, cls.dir, cls.backup):
            shutil.rmtree(path, ignore_errors=True)

    # ---- page helpers ----

    def open_screen_with_backup(self, backup):
        app = self.app
        app.execute("localStorage.setItem(arguments[0], arguments[1])", BACKUP_KEY, backup)
        app.save_settings_and_reload({"base_folder": self.main, "user_name": "Burak Şahin"},
                                     "[...document.querySelectorAll('nav button')].some(b => b.innerText.includes('Medya Aktarımı'))")
        app.click_nav("Medya Aktarımı")
        app.wait_for("return !!document.querySelector('[data-testid=destination-backup]')", timeout=20)

    def click_css(self, css):
        assert self.app.click("return document.querySelector(arguments[0])", css), css

    def shown(self, testid):
        return self.app.execute("const el = document.querySelector(`[data-testid=${arguments[0]}]`);"
                                "return el ? el.innerText : null", testid)

    def wait_text(self, text, timeout=60):
        try:
            self.app.wait_for(f"return document.body.innerText.includes({text!r})", timeout=timeout)
        except AssertionError:
            self.fail(f"{text!r} not shown; the page ends: {self.app.execute(TEXT)[-1500:]}")

    def choose_card_and_mark_all(self, title):
        app = self.app
        app.wait_for("return [...document.querySelectorAll('select[aria-label=\"Kaynak disk\"] option')]"
                     f".some(o => o.value === {json.dumps(self.card)})", timeout=20)
        app.execute("const s = document.querySelector('select[aria-label=\"Kaynak disk\"]'); s.value = arguments[0];"
                    "s.dispatchEvent(new Event('change', {bubbles: true}));", self.card)
        app.wait_for("return document.querySelectorAll('[data-file-row]').length === 3", timeout=20)
        self.click_css('[data-file-row="0"]')
        self.click_css('[data-file-row="2"]')
        app.execute("const s = document.querySelector('[data-assignment=\"1\"] select'); s.value = '__custom';"
                    "s.dispatchEvent(new Event('change', {bubbles: true}));")
        # The customer and title typed with the keyboard, as a person fills them in.
        for placeholder, text in (("Müşteri adı", "Nova"), ("Çekim görevi adı", title)):
            self.click_css(f"[data-assignment='1'] input[placeholder='{placeholder}']")
            app.chord("Control", "a")
            app.type_text(text)

    @staticmethod
    def files_below(top, folder_part=""):
        """Name -> path of every delivered file below `top` in folders whose path holds
        `folder_part` (the ASC MHL history and the report are proof, not footage)."""
        found = {}
        for root, dirs, names in os.walk(top):
            if "ascmhl" in dirs:
                dirs.remove("ascmhl")
            if folder_part not in root:
                continue
            for name in names:
                if not name.startswith("Aktarim_Raporu_"):
                    found[name] = os.path.join(root, name)
        return found

    # ---- the story, in order ----

    def test_1_a_backup_on_the_main_folders_disk_is_warned_about(self):
        self.open_screen_with_backup(self.same_disk_backup)
        self.app.wait_for("return !!document.querySelector('[data-testid=backup-same-device]')", timeout=20)
        self.assertIn("Yedek klasör ana klasörle aynı diskte", self.shown("backup-same-device"))

    def test_2_copy_then_move_into_both_folders(self):
        app = self.app
        self.open_screen_with_backup(self.backup)
        self.assertIsNone(self.shown("backup-same-device"))
        self.assertIn(self.backup, self.shown("destination-backup"))

        self.choose_card_and_mark_all("Lansman")
        assert app.click_button("Kopyala")
        app.wait_for("return document.querySelector('[data-testid=start-transfer]').innerText.includes('3 Dosyayı Kopyala')")
        self.click_css('[data-testid="start-transfer"]')
        self.wait_text("3 dosya kopyalandı", timeout=120)
        outcome = self.shown("transfer-outcome") or ""
        self.assertIn(self.backup, outcome)

        # Both folders hold every clip and the sidecar with the card's bytes; the card is as it was.
        card = {n: os.path.join(self.clip, n) for n in os.listdir(self.clip)}
        for top in (self.main, self.backup):
            copied = self.files_below(top, "Lansman")
            self.assertEqual(sorted(copied), sorted(card), top)
            for name, path in copied.items():
                self.assertEqual(digest(path), digest(card[name]), (top, name))
            # The folder layout below each base is the same.
        self.assertEqual({os.path.relpath(os.path.dirname(p), self.main) for p in self.files_below(self.main).values()},
                         {os.path.relpath(os.path.dirname(p), self.backup) for p in self.files_below(self.backup).values()})
        for top in (self.main, self.backup):
            self.assertEqual(len(os.listdir(os.path.join(os.path.dirname(self.files_below(top)["C0001.MP4"]), "ascmhl"))), 2, top)
        before = {n: digest(p) for n, p in card.items()}

        # The move under another title: the card is emptied only after both copies are verified.
        app.wait_for("return document.querySelectorAll('[data-file-row]').length === 3", timeout=20)
        self.choose_card_and_mark_all("Taşıma")
        assert app.click_button("Taşı")
        app.wait_for("return document.querySelector('[data-testid=start-transfer]').innerText.includes('3 Dosyayı Taşı')")
        self.click_css('[data-testid="start-transfer"]')
        self.wait_text("3 dosya taşındı", timeout=120)
        self.assertEqual(os.listdir(self.clip), [])
        for top in (self.main, self.backup):
            moved = self.files_below(top, "Taşıma")
            self.assertEqual(sorted(moved), sorted(before), top)
            for name, path in moved.items():
                self.assertEqual(digest(path), before[name], path)


if __name__ == "__main__":
    unittest.main()
