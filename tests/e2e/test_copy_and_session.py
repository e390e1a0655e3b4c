"""A verified transfer and a session through the real app."""
import os
import tempfile
import unittest

from harness import App


class Transfer(unittest.TestCase):
    def test_copy_reports_progress_and_proves_the_files(self):
        card = tempfile.mkdtemp(prefix="card-")
        dest = tempfile.mkdtemp(prefix="dest-")
        clip_dir = os.path.join(card, "PRIVATE", "M4ROOT", "CLIP")
        os.makedirs(clip_dir)
        for i, size in enumerate([3 << 20, 1 << 20, 5000]):
            with open(os.path.join(clip_dir, f"C000{i + 1}.MP4"), "wb") as f:
                f.write(os.urandom(size))
        with open(os.path.join(clip_dir, "C0001M01.XML"), "w") as f:
            f.write("<xml/>")
        with App() as app:
            app.record_events("copy-progress")
            kind, files = app.invoke("list_media_files", {"rootPath": clip_dir})
            self.assertEqual(kind, "ok")
            assignment = {"customer_name": "Acme", "task_title": "Lansman", "date_prefix": "2026-12-15",
                          "sd_card_name": "Kart A", "base_path": dest, "start_index": 0,
                          "end_index": len(files) - 1}
            kind, results = app.invoke("copy_assignments", {"allFiles": files, "assignments": [assignment],
                                                             "keepSource": True, "verifySource": True})
            self.assertEqual(kind, "ok", results)
            self.assertEqual(len(results), 1)
            result = results[0]
            self.assertTrue(result["success"], result)
            self.assertEqual(result["total_files"], 3)
            self.assertEqual(result["failed_files"], 0)
            self.assertFalse(result["cancelled"])
            for f in files:
                with open(f["path"], "rb") as a, open(os.path.join(result["dest_path"], f["name"]), "rb") as b:
                    self.assertEqual(a.read(), b.read())
            self.assertTrue(os.path.exists(os.path.join(result["dest_path"], "C0001M01.XML")))
            app.wait_for("return window.__recorded.some(e => e[1].done)", timeout=10)
            progress = [p for _, p in app.recorded()]
            self.assertTrue(progress[-1]["done"])
            self.assertLessEqual(progress[-1]["bytes_copied"], progress[-1]["total_bytes"])
            # The same files again are recognised as already there and not copied twice.
            kind, again = app.invoke("copy_assignments", {"allFiles": files, "assignments": [assignment],
                                                           "keepSource": True, "verifySource": False})
            self.assertEqual(kind, "ok", again)
            self.assertEqual(sorted(again[0]["skipped_files"]), sorted(f["name"] for f in files))
            bad = dict(assignment, end_index=99)
            kind, text = app.invoke("copy_assignments", {"allFiles": files, "assignments": [bad],
                                                          "keepSource": True, "verifySource": False})
            self.assertEqual(kind, "err")
            self.assertTrue(text.startswith("Atama 1: "), text)
            self.assertEqual(app.invoke("cancel_copy"), ("ok", None))


class Session(unittest.TestCase):
    def test_tokens_live_in_the_secret_service_and_announce_themselves(self):
        with App() as app:
            app.record_events("session-refreshed", "session-expired")
            kind, text = app.invoke("start_session", {"accessToken": "a" * 40, "refreshToken": "r" * 40,
                                                      "expiresIn": "3600"})
            self.assertEqual(kind, "err")
            self.assertTrue(text.startswith("invalid args `expiresIn`"), text)
            self.assertEqual(app.invoke("get_auth_token"), ("ok", None))
            self.assertEqual(app.invoke("start_session", {"accessToken": "a" * 40, "refreshToken": "r" * 40,
                                                          "expiresIn": 3600}), ("ok", None))
            self.assertEqual(app.invoke("get_auth_token"), ("ok", "a" * 40))
            # The other window reads the same store.
            self.assertEqual(app.invoke("get_refresh_token"), ("ok", "r" * 40))
            self.assertEqual(app.invoke("end_session"), ("ok", None))
            self.assertEqual(app.invoke("get_auth_token"), ("ok", None))
            app.wait_for("return window.__recorded.length >= 2")
            self.assertEqual(app.recorded(), [["session-refreshed", {"accessToken": "a" * 40, "expiresIn": 3600}],
                                              ["session-expired", None]])

    def test_settings_round_trip(self):
        with App() as app:
            kind, settings = app.invoke("get_settings")
            self.assertEqual(kind, "ok")
            settings["user_name"] = "Ayşe"
            self.assertEqual(app.invoke("save_settings", {"settings": settings}), ("ok", None))
            self.assertEqual(app.invoke("get_settings"), ("ok", settings))


if __name__ == "__main__":
    unittest.main()
