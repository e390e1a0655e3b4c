"""The generated copyright file and changelog: what goes in, and what stops the build."""
import gzip
import importlib.util
import json
import sys
import tempfile
import textwrap
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
spec = importlib.util.spec_from_file_location("debian_docs", ROOT / "packaging" / "debian_docs.py")
docs = importlib.util.module_from_spec(spec)
sys.modules["debian_docs"] = docs
spec.loader.exec_module(docs)

LICENSES = ROOT / "packaging" / "licenses"
HEAD = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n\nFiles: *\nCopyright: Us\nLicense: proprietary\n\nLicense: proprietary\n Ours.\n"


class Fixture:
    """A UI folder with a lock file and the installed packages it names."""

    def __init__(self):
        self._dir = tempfile.TemporaryDirectory()
        self.ui = Path(self._dir.name)
        self.lock = {"lockfileVersion": 3, "packages": {"": {"name": "ui"}}}

    def add(self, path, version, license, *, installed_version=None, license_text=None, dev=False):
        entry = {"version": version, "license": license}
        if dev:
            entry["dev"] = True
        self.lock["packages"][path] = entry
        folder = self.ui / path
        folder.mkdir(parents=True)
        name = path.rsplit("node_modules/", 1)[1]
        (folder / "package.json").write_text(json.dumps({"name": name, "version": installed_version or version}))
        (folder / "LICENSE").write_text(license_text or f"MIT License\n\nCopyright (c) 2020 Author of {name}\n\nPermission ...\n")

    def generate(self, modules, css=()):
        (self.ui / "package-lock.json").write_text(json.dumps(self.lock))
        packages = docs.bundled_packages({"modules": modules, "cssLegalComments": list(css)}, self.ui, self.lock)
        return docs.generate_copyright(HEAD, packages, LICENSES, [])

    def close(self):
        self._dir.cleanup()


class CopyrightTest(unittest.TestCase):
    def setUp(self):
        self.f = Fixture()
        self.addCleanup(self.f.close)

    def test_lists_exactly_the_bundled_packages_with_their_licences(self):
        f = self.f
        f.add("node_modules/react", "19.0.0", "MIT")
        f.add("node_modules/@scope/pkg", "1.0.0", "ISC")
        f.add("node_modules/a", "2.0.0", "MIT")
        f.add("node_modules/a/node_modules/b", "0.1.0", "(MIT OR Apache-2.0)")
        f.add("node_modules/typed-only", "1.0.0", "MIT")  # a production dependency with no code in the bundle
        f.add("node_modules/vite", "8.0.0", "MIT", dev=True)
        f.add("node_modules/tailwindcss", "4.1.0", "MIT", dev=True)
        text = f.generate(
            ["src/main.tsx", "index.html", "../contract/wire.ts", "node_modules/react/index.js", "node_modules/@scope/pkg/dist/x.mjs?commonjs-es-import",
             "node_modules/a/lib.js", "node_modules/a/node_modules/b/index.js", "\0vite/preload-helper.js"],
            ["tailwindcss v4.1.0 | MIT License | https://tailwindcss.com"])
        files = [line.split(": ", 1)[1] for line in text.splitlines() if line.startswith("Files: ")]
        self.assertEqual(files, ["*", "ui/node_modules/@scope/pkg/*", "ui/node_modules/a/*",
                                 "ui/node_modules/a/node_modules/b/*", "ui/node_modules/react/*",
                                 "ui/node_modules/tailwindcss/*", "ui/node_modules/vite/*"])
        self.assertIn("Files: ui/node_modules/a/node_modules/b/*\nCopyright: 2020 Author of b\nLicense: Expat or Apache-2.0\n", text)
        self.assertIn("Files: ui/node_modules/@scope/pkg/*\nCopyright: 2020 Author of @scope/pkg\nLicense: ISC\n", text)
        self.assertIn("npm package react 19.0.0", text)
        # One text per licence used, none for licences nobody uses.
        standalone = [p.split("\n", 1)[0] for p in text.split("\n\n") if p.startswith("License: ")]
        self.assertEqual(standalone, ["License: proprietary", "License: Apache-2.0", "License: Expat", "License: ISC"])
        self.assertIn("/usr/share/common-licenses/Apache-2.0", text)
        self.assertNotIn("0BSD", text)

    def test_refuses_what_it_cannot_account_for(self):
        f = self.f
        f.add("node_modules/gpl", "1.0.0", "GPL-3.0-only")
        f.add("node_modules/nolicence", "1.0.0", None)
        f.add("node_modules/custom", "1.0.0", "SEE LICENSE IN LICENSE.txt")
        f.add("node_modules/exception", "1.0.0", "Apache-2.0 WITH LLVM-exception")
        f.add("node_modules/drifted", "1.0.0", "MIT", installed_version="1.0.1")
        f.add("node_modules/tailwindcss", "4.1.0", "MIT", dev=True)
        f.add("node_modules/ok", "1.0.0", "MIT")
        cases = [
            (["node_modules/gpl/index.js"], [], "licence GPL-3.0-only is not known"),
            (["node_modules/nolicence/index.js"], [], "no licence in the lock file"),
            (["node_modules/custom/index.js"], [], "not understood"),
            (["node_modules/exception/index.js"], [], "not understood"),
            (["node_modules/drifted/index.js"], [], "installed 1.0.1, lock file 1.0.0"),
            (["node_modules/missing/index.js"], [], "not in ui/package-lock.json"),
            (["\0commonjsHelpers.js"], [], "virtual module of unknown origin"),
            (["../elsewhere/x.js"], [], "outside src/, ../contract/ and node_modules/"),
            (["node_modules/ok/index.js"], ["some-lib v1 | (c) someone"], "legal comment of unknown origin"),
            (["node_modules/ok/index.js"], ["tailwindcss v4.2.0 | MIT License"], "names version 4.2.0, lock file 4.1.0"),
        ]
        for modules, css, message in cases:
            with self.subTest(modules=modules, css=css):
                with self.assertRaisesRegex(docs.Failure, message):
                    f.generate(modules, css)

    def test_copyright_lines_come_from_the_package_and_not_from_what_it_bundled(self):
        self.f.add("node_modules/vite", "8.0.0", "MIT", license_text=textwrap.dedent("""\
            # Vite core license
            MIT License

            Copyright (c) 2019-present, VoidZero Inc. and Vite contributors

            The above copyright notice and this permission notice shall be included ...

            # Licenses of bundled dependencies
            ## left-pad
            Copyright (c) Someone Else
            """))
        self.f.add("node_modules/apache", "1.0.0", "Apache-2.0", license_text=textwrap.dedent("""\
            copyright license to reproduce, prepare Derivative Works of,
            (c) You must retain, in the Source form of any Derivative Works
            Copyright [yyyy] [name of copyright owner]
            Copyright 2022 Joe Bell
            """))
        text = self.f.generate(["\0vite/preload-helper.js", "node_modules/apache/index.js"])
        self.assertIn("Copyright: 2019-present, VoidZero Inc. and Vite contributors\nLicense: Expat", text)
        self.assertNotIn("Someone Else", text)
        self.assertIn("Copyright: 2022 Joe Bell\nLicense: Apache-2.0", text)

    def test_every_licence_the_generator_knows_has_its_text(self):
        for name in docs.KNOWN_LICENSES.values():
            self.assertTrue((LICENSES / name).is_file(), name)


class ChangelogTest(unittest.TestCase):
    def write_metainfo(self, releases):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        path = Path(folder.name) / "m.xml"
        path.write_text(f"<component><releases>{releases}</releases></component>")
        return path

    def test_one_entry_per_release_newest_first(self):
        path = self.write_metainfo(
            '<release version="1.1.0" date="2025-05-01"><description><ul><li>Links open in the app.</li>'
            '<li xml:lang="tr">Bağlantılar uygulamada açılır.</li></ul></description></release>'
            '<release version="1.0.0" date="2025-01-15"><description><ul><li>First.</li></ul></description></release>')
        text = docs.generate_changelog("melvora", "1.1.0", "A <a@b.invalid>", docs.release_entries(path))
        self.assertEqual(text, textwrap.dedent("""\
            melvora (1.1.0) unstable; urgency=medium

              * Links open in the app.

             -- A <a@b.invalid>  Thu, 01 May 2025 12:00:00 +0000

            melvora (1.0.0) unstable; urgency=medium

              * First.

             -- A <a@b.invalid>  Wed, 15 Jan 2025 12:00:00 +0000
            """))

    def test_the_newest_release_must_be_the_version_built(self):
        path = self.write_metainfo('<release version="1.0.0" date="2025-01-15"><description><ul><li>x</li></ul></description></release>')
        with self.assertRaisesRegex(docs.Failure, "newest release in the metainfo is 1.0.0, the build is 1.1.0"):
            docs.generate_changelog("melvora", "1.1.0", "A <a@b.invalid>", docs.release_entries(path))

    def test_a_release_without_changes_is_refused(self):
        path = self.write_metainfo('<release version="1.1.0" date="2025-05-01"/>')
        with self.assertRaisesRegex(docs.Failure, "lists no changes"):
            docs.release_entries(path)

    def test_compression_is_reproducible(self):
        data = b"x" * 1000
        self.assertEqual(docs.compress(data), docs.compress(data))
        self.assertEqual(gzip.decompress(docs.compress(data)), data)
        self.assertEqual(docs.compress(data)[4:8], b"\0\0\0\0")  # no time stamp


if __name__ == "__main__":
    unittest.main()
