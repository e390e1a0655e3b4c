"""Camera cards through the real app: roots and listing."""
import os
import tempfile
import unittest

from harness import App


def make_file(path, size, mtime):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(b"\0" * size)
    os.utime(path, (mtime, mtime))


class CardListing(unittest.TestCase):
    def test_roots_and_files_of_a_card(self):
        card = tempfile.mkdtemp(prefix="card-")
        clip = os.path.join(card, "PRIVATE", "M4ROOT", "CLIP")
        make_file(os.path.join(clip, "C0002.MP4"), 300, 1_700_000_100)
        make_file(os.path.join(clip, "C0001.MP4"), 200, 1_700_000_100)
        make_file(os.path.join(clip, "C0001M01.XML"), 10, 1_700_000_000)
        make_file(os.path.join(card, "DCIM", "100MSDCF", "DSC0001.ARW"), 50, 1_700_000_000)
        make_file(os.path.join(card, "DCIM", "100MSDCF", ".hidden.jpg"), 50, 1_700_000_000)
        with App() as app:
            kind, roots = app.invoke("detect_media_roots", {"volumePath": card})
            self.assertEqual(kind, "ok", roots)
            self.assertEqual(roots, [
                {"path": os.path.join(card, "PRIVATE/M4ROOT/CLIP"), "camera_type": "Sony Video (PRIVATE/M4ROOT)",
                 "file_count": 2, "total_size": 500},
                {"path": os.path.join(card, "DCIM"), "camera_type": "DCIM", "file_count": 1, "total_size": 50},
            ])
            kind, files = app.invoke("list_media_files", {"rootPath": card})
            self.assertEqual(kind, "ok", files)
            self.assertEqual([(f["name"], f["kind"], f["size"], f["modified_at"]) for f in files], [
                ("DSC0001.ARW", "photo", 50, 1_700_000_000),
                ("C0001.MP4", "video", 200, 1_700_000_100),
                ("C0002.MP4", "video", 300, 1_700_000_100),
            ])
            # Key order as the page sees it (WebDriver's own transfer does not keep it).
            keys = app.execute_async(
                "const [root, done] = arguments; window.__MELVORA_IPC__.invoke('list_media_files', {rootPath: root})"
                ".then(f => done(JSON.stringify(Object.keys(f[0]))));", card)
            self.assertEqual(keys, '["name","path","size","modified_at","kind"]')
            self.assertEqual(app.invoke("list_media_files", {"rootPath": card + "/missing"}), ("ok", []))
            self.assertTrue(app.invoke("list_media_files", {})[1].startswith("invalid args `rootPath`"))


if __name__ == "__main__":
    unittest.main()
