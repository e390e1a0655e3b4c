"""Proof of custody through the real app: ASC MHL histories and reports written by a copy and a
move, a second transfer and a later check of the delivery each adding a generation."""
import hashlib
import os
import shutil
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ET

from harness import App

HERE = os.path.dirname(os.path.abspath(__file__))
SCHEMAS = os.path.join(HERE, "..", "file_ops", "ascmhl_schema")
NS = {"m": "urn:ASC:MHL:v2.0", "d": "urn:ASC:MHL:DIRECTORY:v2.0"}
B58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"


def c4(data):
    n = int.from_bytes(hashlib.sha512(data).digest(), "big")
    s = ""
    while n:
        n, r = divmod(n, 58)
        s = B58[r] + s
    return "c4" + s.rjust(88, "1")


def xxh3(path):
    out = subprocess.run(["xxhsum", "-H3", path], check=True, capture_output=True, text=True).stdout
    return out.rsplit("=", 1)[1].strip()


def card_parent():
    # A card on another file system than the destinations when the machine has one.
    shm = "/dev/shm"
    if os.path.isdir(shm) and os.stat(shm).st_dev != os.stat(tempfile.gettempdir()).st_dev:
        return shm
    return None


class DeliveryProof(unittest.TestCase):
    def make_card(self):
        card = tempfile.mkdtemp(prefix="card-", dir=card_parent())
        self.addCleanup(shutil.rmtree, card, True)
        clips = os.path.join(card, "PRIVATE", "M4ROOT", "CLIP")
        os.makedirs(clips)
        for i, size in enumerate([2 << 20, 300000, 0]):
            with open(os.path.join(clips, f"C000{i + 1}.MP4"), "wb") as f:
                f.write(os.urandom(size))
        with open(os.path.join(clips, "C0001M01.XML"), "w") as f:
            f.write("<xml/>")
        return clips

    def check_history(self, folder, generations):
        """Every history file validates, the chain holds each generation's C4, every file in the
        folder is listed (or ignored) and every listed hash is that of the bytes."""
        mhl = os.path.join(folder, "ascmhl")
        names = sorted(n for n in os.listdir(mhl) if n.endswith(".mhl"))
        self.assertEqual(len(names), generations, names)
        for n in names + ["ascmhl_chain.xml"]:
            schema = "ASCMHLDirectory.xsd" if n == "ascmhl_chain.xml" else "ASCMHL.xsd"
            r = subprocess.run(["xmllint", "--noout", "--nonet", "--schema", os.path.join(SCHEMAS, schema),
                                os.path.join(mhl, n)], capture_output=True, text=True)
            self.assertEqual(r.returncode, 0, r.stderr)
        chain = ET.parse(os.path.join(mhl, "ascmhl_chain.xml")).getroot()
        links = [(h.get("sequencenr"), h.find("d:path", NS).text, h.find("d:c4", NS).text)
                 for h in chain.findall("d:hashlist", NS)]
        self.assertEqual([p for _, p, _ in links], names)
        self.assertEqual([s for s, _, _ in links], [str(i + 1) for i in range(len(names))])
        latest = {}
        for _, p, digest in links:
            with open(os.path.join(mhl, p), "rb") as f:
                data = f.read()
            self.assertEqual(c4(data), digest, p)
            for h in ET.fromstring(data).findall("m:hashes/m:hash", NS):
                x = h.find("m:xxh3", NS)
                latest[h.find("m:path", NS).text] = (x.text, x.get("action"))
        present = sorted(n for n in os.listdir(folder)
                         if n != "ascmhl" and not n.startswith(("Aktarim_Raporu_", "Dogrulama_Raporu_")))
        self.assertEqual(sorted(latest), present)
        for rel, (digest, _) in latest.items():
            self.assertEqual(digest, xxh3(os.path.join(folder, rel)), rel)
        return latest

    def test_copy_and_move_leave_histories_that_verify(self):
        dest = tempfile.mkdtemp(prefix="dest-")
        self.addCleanup(shutil.rmtree, dest, True)
        with App() as app:
            for keep in (True, False):
                clips = self.make_card()
                kind, files = app.invoke("list_media_files", {"rootPath": clips})
                self.assertEqual(kind, "ok")
                assignment = {"customer_name": "Acme", "task_title": "Lansman" if keep else "Taşıma",
                              "date_prefix": "261215", "sd_card_name": "Kart A", "base_path": dest,
                              "start_index": 0, "end_index": len(files) - 1}
                args = {"allFiles": files, "assignments": [assignment], "keepSource": keep,
                        "verifySource": False, "proof": True}
                kind, results = app.invoke("copy_assignments", args)
                self.assertEqual(kind, "ok", results)
                r = results[0]
                self.assertTrue(r["success"], r)
                self.assertEqual(r["proof_errors"], [])
                folder = r["dest_path"]
                self.assertEqual(os.path.dirname(r["report_path"]), folder)
                with open(r["report_path"], encoding="utf-8") as f:
                    report = f.read()
                for name in ("C0001.MP4", "C0001M01.XML", "Kart A"):
                    self.assertIn(name, report)
                self.assertNotIn("<script", report)
                self.check_history(folder, 1)
                if not keep:
                    self.assertEqual(sorted(os.listdir(clips)), [])
                    continue
                # The same card again adds a generation of files seen again; the first stays.
                first = sorted(os.listdir(os.path.join(folder, "ascmhl")))[0]
                with open(os.path.join(folder, "ascmhl", first), "rb") as f:
                    first_bytes = f.read()
                kind, again = app.invoke("copy_assignments", args)
                self.assertEqual(kind, "ok", again)
                self.assertEqual(len(again[0]["skipped_files"]), 3)
                latest = self.check_history(folder, 2)
                self.assertEqual({a for _, a in latest.values()}, {"verified"})
                with open(os.path.join(folder, "ascmhl", first), "rb") as f:
                    self.assertEqual(f.read(), first_bytes)
                # A later check adds its own generation; then a changed byte is found.
                kind, check = app.invoke("verify_delivery", {"path": folder})
                self.assertEqual(kind, "ok", check)
                self.assertTrue(check["success"], check)
                self.check_history(folder, 3)
                with open(os.path.join(folder, "C0002.MP4"), "r+b") as f:
                    f.seek(1000)
                    b = f.read(1)
                    f.seek(1000)
                    f.write(bytes([b[0] ^ 1]))
                kind, check = app.invoke("verify_delivery", {"path": folder})
                self.assertEqual(kind, "ok", check)
                self.assertEqual(check["changed_files"], ["C0002.MP4"])
                self.assertTrue(os.path.exists(check["report_path"]))
                kind, text = app.invoke("open_transfer_report", {"path": os.path.join(folder, "C0001.MP4")})
                self.assertEqual(kind, "err")
                self.assertTrue(text.startswith("Rapor açılamadı: "), text)


if __name__ == "__main__":
    unittest.main()
