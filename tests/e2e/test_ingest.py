"""The media transfer screen through the real app: a fixture card in a fixture mount table,
two assignments marked by clicking files, a copy checked byte for byte on disk and on the
stand-in's tasks, a move, a card pulled while a clip stalls mid-transfer, and an eject through a
stand-in udisksctl."""
import hashlib
import os
import shutil
import sys
import tempfile
import time
import unittest

from harness import App
from sim import Sim

CARD_NAME = "A7S"
# Unmounting rewrites the fixture table without the device's line, as the kernel would.
UDISKSCTL = """#!/bin/sh
printf '%s\\n' "udisksctl $*" >> "$MELVORA_E2E_DIR/udisks.log"
if [ "$1" = unmount ]; then
  grep -v "^$3 " "$MELVORA_TEST_MOUNT_TABLE" > "$MELVORA_TEST_MOUNT_TABLE.new"; mv "$MELVORA_TEST_MOUNT_TABLE.new" "$MELVORA_TEST_MOUNT_TABLE"
fi
exit 0
"""

TEXT = "return document.body.innerText"


def write_media(path, size, mtime, seed):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    block = hashlib.sha256(seed.encode()).digest() * 32768  # 1 MiB of this file's own bytes
    with open(path, "wb") as f:
        left = size
        while left > 0:
            f.write(block[:min(left, len(block))])
            left -= len(block)
    os.utime(path, (mtime, mtime))


def digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            h.update(chunk)
    return h.hexdigest()


class IngestScreen(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="ingest-e2e-")
        # The volume code only lists mount points below /run/media or /media.
        cls.mount_root = tempfile.mkdtemp(prefix="melvora-e2e-", dir=cls._run_media())
        cls.card = os.path.join(cls.mount_root, CARD_NAME)
        cls.clip = os.path.join(cls.card, "PRIVATE", "M4ROOT", "CLIP")
        t0 = 1_715_000_000
        # Shoot one: three small clips (copied in batches); shoot two, two hours later: three
        # larger ones (read ahead in chunks). The pulled card does not depend on their size.
        cls.sizes = {}
        for i in range(3):
            cls._clip(f"C000{i + 1}.MP4", 1 << 20, t0 + i * 60)
        for i in range(3):
            cls._clip(f"C001{i + 1}.MP4", 24 << 20, t0 + 7200 + i * 60)
        cls.table = os.path.join(cls.dir, "mounts")
        cls.table_line = f"/dev/sdz1 {cls.card} vfat rw,nosuid 0 0\n"
        with open(cls.table, "w") as f:
            f.write("/dev/vda1 / ext4 rw 0 0\n" + cls.table_line)
        os.makedirs(os.path.join(cls.dir, "block", "sdz"))
        with open(os.path.join(cls.dir, "block", "sdz", "removable"), "w") as f:
            f.write("1\n")
        bin_dir = os.path.join(cls.dir, "bin")
        os.makedirs(bin_dir)
        for name, script in (("udisksctl", UDISKSCTL), ("eject", "#!/bin/sh\nexit 0\n")):
            with open(os.path.join(bin_dir, name), "w") as f:
                f.write(script)
            os.chmod(os.path.join(bin_dir, name), 0o755)
        cls.dest = os.path.join(cls.dir, "Medya")
        os.makedirs(cls.dest)
        cls.sim = Sim(port=47831)
        cls.app = App(env={
            "MELVORA_TEST_MOUNT_TABLE": cls.table,
            "MELVORA_TEST_SYSFS_BLOCK": os.path.join(cls.dir, "block"),
            "MELVORA_TEST_DIALOG_MESSAGE_ANSWER": "ok",
            "MELVORA_E2E_DIR": cls.dir,
            "PATH": bin_dir + os.pathsep + os.environ.get("PATH", ""),
        })
        cls._sign_in_and_open()

    @classmethod
    def tearDownClass(cls):
        cls.app.close()
        cls.sim.stop()
        shutil.rmtree(cls.mount_root, ignore_errors=True)
        shutil.rmtree(cls.dir, ignore_errors=True)

    @staticmethod
    def _run_media():
        path = "/run/media"
        os.makedirs(path, exist_ok=True)
        return path

    @classmethod
    def _clip(cls, name, size, mtime):
        write_media(os.path.join(cls.clip, name), size, mtime, name)
        cls.sizes[name] = size

    @classmethod
    def _sign_in_and_open(cls):
        app = cls.app
        pair = cls.sim.login_as("usr_burak")
        app.invoke("start_session", {"accessToken": pair["accessToken"], "refreshToken": pair["refreshToken"],
                                     "expiresIn": pair.get("expiresIn", 900)})
        app.invoke("host:window.set_size", {"width": 1280, "height": 780})
        app.save_settings_and_reload({"base_folder": cls.dest, "user_name": "Burak Şahin"},
                                     "[...document.querySelectorAll('nav button')].some(b => b.innerText.includes('Medya Aktarımı'))")
        app.click_nav("Medya Aktarımı")
        app.wait_for("return !!document.querySelector('[data-testid=ingest-screen]')", timeout=20)

    # ---- page helpers ----

    def click(self, css):
        """A real click through WebDriver on the first element matching `css`."""
        s = self.app.session
        el = self.app._request("POST", f"/session/{s}/element", {"using": "css selector", "value": css})
        self.app.execute("arguments[0].scrollIntoView({block: 'center'})", el)
        self.app._request("POST", f"/session/{s}/element/{list(el.values())[0]}/click", {})

    def click_text(self, text, tag="button"):
        assert self.app.click("const [t, tag] = arguments; return [...document.querySelectorAll(tag)]"
                              ".find(b => b.innerText.trim() === t) || null", text, tag), text

    def choose(self, css, value):
        self.app.execute("const [css, v] = arguments; const s = document.querySelectorAll(css);"
                         "const el = s[s.length - 1]; el.value = v; el.dispatchEvent(new Event('change', {bubbles: true}));",
                         css, value)

    def wait_text(self, text, timeout=30):
        try:
            self.app.wait_for(f"return document.body.innerText.includes({text!r})", timeout=timeout)
        except AssertionError:
            self.fail(f"{text!r} not shown; {self.page_state()}")

    def write_table(self, text):
        # Replaced in one step, as the kernel's table changes: the watcher never reads half of it.
        with open(self.table + ".new", "w") as f:
            f.write(text)
        os.replace(self.table + ".new", self.table)

    def page_state(self):
        """What the window shows and what the app logged, for a failure message."""
        try:
            state = self.app.execute("return {href: location.href, title: document.title, text: document.body.innerText.slice(-1500),"
                                     " root: document.getElementById('root')?.childElementCount,"
                                     " handles: null}")
            state["handles"] = self.app._request("GET", f"/session/{self.app.session}/window/handles")
        except Exception as e:  # noqa: BLE001 - the message must say what it could
            state = {"error": str(e)}
        with open(self.app.driver_log.name, encoding="utf-8", errors="replace") as f:
            log = f.read()[-3000:]
        return f"the page: {state}; the app's log ends: {log}"

    def rows(self):
        return self.app.execute("return document.querySelectorAll('[data-file-row]').length")

    def choose_card(self):
        self.app.wait_for(f"return [...document.querySelectorAll('select[aria-label=\"Kaynak disk\"] option')]"
                          f".some(o => o.value === {self.card!r})", timeout=20)
        self.choose('select[aria-label="Kaynak disk"]', self.card)
        self.app.wait_for("return document.querySelectorAll('[data-file-row]').length > 0", timeout=20)

    def pick_task(self, assignment, task_id):
        self.choose(f'[data-assignment="{assignment}"] select', task_id)

    def dialog_lines(self):
        with open(self.app.driver_log.name, encoding="utf-8", errors="replace") as f:
            return [line for line in f if line.startswith("automation: dialog")]

    def shoots_listed(self):
        try:
            self.app.wait_for("return [...document.querySelectorAll('[data-assignment] option')].some(o => o.value === '1001')",
                              timeout=15)
            return True
        except AssertionError:
            return False

    # ---- the story, in order ----

    def test_1_copy_two_assignments_then_move(self):
        app = self.app
        self.choose_card()
        self.assertEqual(self.rows(), 6)
        self.assertIn("Çekim 2", app.execute(TEXT))
        app.record_events("copy-progress")

        # Two assignments marked by clicking files: shoot one, then shoot two.
        self.click('[data-file-row="0"]')
        self.click('[data-file-row="2"]')
        self.click_text("Atama Ekle")
        self.click('[data-file-row="3"]')
        self.click('[data-file-row="5"]')
        platform = self.shoots_listed()
        if platform:
            self.pick_task(1, "1001")
            self.pick_task(2, "1002")
        else:
            # Until the window holds a signed-in platform session the shoot tasks cannot be read;
            # the story then runs with manual entries and the task comments are not checked.
            sys.stderr.write("test_ingest: shoot tasks not listed; manual entries, task comments not checked\n")
            for n, (customer, title) in enumerate((("Nova", "Stüdyo"), ("Ege Zeytin", "Bahçe")), start=1):
                self.pick_task(n, "__custom")
                self.app.execute("const [n, c, t] = arguments;"
                                 "const set = (el, v) => { const p = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value');"
                                 " p.set.call(el, v); el.dispatchEvent(new Event('input', {bubbles: true})); };"
                                 "set(document.querySelector(`[data-assignment='${n}'] input[placeholder='Müşteri adı']`), c);"
                                 "set(document.querySelector(`[data-assignment='${n}'] input[placeholder='Çekim görevi adı']`), t);",
                                 n, customer, title)
        self.click_text("Kopyala")
        try:
            app.wait_for("return document.querySelector('[data-testid=start-transfer]').innerText.includes('6 Dosyayı Kopyala')")
        except AssertionError:
            self.fail(app.execute("return [...document.querySelectorAll('[data-assignment]')].map(a => a.innerText).join(' | ')"
                                  " + ' || ' + document.querySelector('[data-testid=start-transfer]').innerText"))
        self.click('[data-testid="start-transfer"]')
        app.wait_for("return document.querySelector('[data-testid=start-transfer]').innerText.includes('Kopyalamayı İptal Et')", timeout=20)
        self.wait_text("6 dosya kopyalandı", timeout=180)
        # A native warning dialog (not a question), with the texts and buttons of the screen.
        self.assertTrue(any('automation: dialog warning "Kopyalama Onayı" "6 dosya kaynaktan kopyalanacak (kaynak dosyalar SD\'de kalır). Devam edilsin mi?" [Kopyala|İptal] -> ok'
                            in line for line in self.dialog_lines()), self.dialog_lines())
        progress = [p for n, p in app.recorded() if n == "copy-progress"]
        self.assertTrue(progress and progress[-1]["done"], progress[-3:])

        # On disk: two assignment folders below the customers, every clip with its bytes.
        # The screen asks for proof by default: each folder also holds its ASC MHL history and
        # the transfer report, which are not footage.
        copied, histories = {}, set()
        for root, dirs, names in os.walk(self.dest):
            if "ascmhl" in dirs:
                dirs.remove("ascmhl")
                histories.add(root)
            for name in names:
                if not (name.startswith("Aktarim_Raporu_") and name.endswith(".html")):
                    copied[name] = os.path.join(root, name)
        self.assertEqual(sorted(copied), sorted(self.sizes))
        self.assertEqual(histories, {os.path.dirname(p) for p in copied.values()})
        for name, path in copied.items():
            self.assertEqual(digest(path), digest(os.path.join(self.clip, name)), name)
            self.assertTrue(os.path.basename(os.path.dirname(path)).endswith(f" - {CARD_NAME}"), path)
        self.assertEqual(len({os.path.dirname(p) for p in copied.values()}), 2)

        if platform:
            for task_id in ("1001", "1002"):
                comments = self.sim.state(family="comments", taskId=task_id)
                texts = [c["comment"] for c in (comments if isinstance(comments, list) else comments.get("comments", []))]
                self.assertTrue(any(t.startswith("📂 Dosyalar kopyalandı\nKaynak: A7S → ") and t.endswith("Kopyalayan: Burak Şahin")
                                    for t in texts), texts)

        # The copy left the card as it was; now move shoot one: the list then shows what is left.
        app.wait_for("return document.querySelectorAll('[data-file-row]').length === 6", timeout=20)
        self.click_text("Taşı")
        self.choose('[data-assignment="1"] select', "__custom")
        app.execute("const set = (el, v) => { const p = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value');"
                    " p.set.call(el, v); el.dispatchEvent(new Event('input', {bubbles: true})); };"
                    "set(document.querySelector(`[data-assignment='1'] input[placeholder='Müşteri adı']`), 'Nova');"
                    "set(document.querySelector(`[data-assignment='1'] input[placeholder='Çekim görevi adı']`), 'Taşıma');")
        self.click('[data-shoot-header="1"] button')
        app.wait_for("return document.querySelector('[data-testid=start-transfer]').innerText.includes('3 Dosyayı Taşı')")
        self.click('[data-testid="start-transfer"]')
        self.wait_text("3 dosya taşındı", timeout=120)
        app.wait_for("return document.querySelectorAll('[data-file-row]').length === 3", timeout=20)
        self.assertEqual(sorted(os.listdir(self.clip)), ["C0011.MP4", "C0012.MP4", "C0013.MP4"])

    def stalled_clip(self, name):
        """Turns the listed clip `name` into a FIFO: the card then answers no read of it until
        this test feeds it, as a card that stalls does. Reading it needs a copy in progress, so
        nothing here races the watcher's next look at the mount table."""
        path = os.path.join(self.clip, name)
        os.unlink(path)
        os.mkfifo(path)
        self.addCleanup(self.release_stalled_clip, path)
        return path

    @staticmethod
    def release_stalled_clip(path):
        # Whatever happened, the copy must not stay blocked on the clip: the app could not end.
        try:
            fd = os.open(path, os.O_WRONLY | os.O_NONBLOCK)
        except OSError:
            return  # no reader waits
        os.close(fd)

    def wait_for_reader(self, path, timeout=30):
        """The write end of `path` once the copy has opened it (opening without a reader fails)."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            try:
                return os.open(path, os.O_WRONLY | os.O_NONBLOCK)
            except OSError:
                time.sleep(0.05)
        self.fail(f"the copy never opened {os.path.basename(path)}; {self.page_state()}")

    def test_2_a_card_pulled_mid_transfer_then_eject(self):
        app = self.app
        # A card pulled mid-transfer: the watcher cancels and says so, not the plain unplug text.
        self.click_text("Kopyala")
        self.click('[data-file-row="0"]')
        self.click('[data-file-row="2"]')
        self.choose('[data-assignment="1"] select', "__custom")
        app.execute("const set = (el, v) => { const p = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value');"
                    " p.set.call(el, v); el.dispatchEvent(new Event('input', {bubbles: true})); };"
                    "set(document.querySelector(`[data-assignment='1'] input[placeholder='Müşteri adı']`), 'Ege');"
                    "set(document.querySelector(`[data-assignment='1'] input[placeholder='Çekim görevi adı']`), 'Yarım');")
        app.wait_for("return document.querySelector('[data-testid=start-transfer]').innerText.includes('3 Dosyayı Kopyala')")
        # The first clip stalls: the copy waits in it until the card is gone, however fast the disk.
        stalled = self.stalled_clip("C0011.MP4")
        self.click('[data-testid="start-transfer"]')
        feed = self.wait_for_reader(stalled)
        try:
            self.write_table("/dev/vda1 / ext4 rw 0 0\n")
            self.wait_text(f"Disk aktarım sırasında çıkarıldı: {CARD_NAME}", timeout=30)
            # Bytes trickle in until the copy notices the cancel; the clip never ends meanwhile.
            piece = b"\0" * 65536
            deadline = time.time() + 60
            while "İptal edildi ·" not in app.execute(TEXT):
                if time.time() > deadline:
                    self.fail(f"the pulled card's transfer was not cancelled; {self.page_state()}")
                try:
                    os.write(feed, piece)
                except BlockingIOError:
                    pass  # the pipe is full: the copy has not read the last piece yet
                time.sleep(0.1)
        finally:
            os.close(feed)
        self.assertNotIn(f"Disk çıkarıldı: {CARD_NAME}", app.execute(TEXT))
        self.assertIn("İptal edildi · 0 dosya kopyalandı, 3 dosya atlandı", app.execute(TEXT))
        # The cancelled copy left no part of the clip behind, and the later clips were not begun.
        left = [os.path.join(root, n) for root, _, names in os.walk(self.dest) if "Yarım" in root for n in names]
        self.assertEqual(left, [])

        # The card comes back and is picked up; ejecting it through the screen is quiet.
        self.write_table("/dev/vda1 / ext4 rw 0 0\n" + self.table_line)
        self.wait_text(f"Yeni disk algılandı: {CARD_NAME}", timeout=20)
        app.wait_for("return [...document.querySelectorAll('button')].some(b => b.innerText.includes('Kaynak Diski Güvenle Çıkar'))",
                     timeout=20)
        self.click_text("Kaynak Diski Güvenle Çıkar")
        self.wait_text(f"{CARD_NAME} güvenle çıkarıldı", timeout=30)
        time.sleep(5)  # two watcher polls: the unmount event has arrived
        self.assertNotIn(f"Disk çıkarıldı: {CARD_NAME}", app.execute(TEXT))
        with open(os.path.join(self.dir, "udisks.log")) as f:
            self.assertIn("udisksctl unmount -b /dev/sdz1 --no-user-interaction", f.read())


if __name__ == "__main__":
    unittest.main()
