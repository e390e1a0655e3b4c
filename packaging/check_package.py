#!/usr/bin/env python3
"""Checks what the Debian package installs against packaging/package-files.txt: the same files,
no more and no fewer, programs under bin/ executable and everything else plain 0644, owned by root
in the package. Give the built package (--deb), a tree installed with DESTDIR (--tree), or a build
folder whose install rules are to be run into a temporary tree (--build-dir)."""
from __future__ import annotations

import argparse
import stat
import os
import subprocess
import sys
import tempfile
from pathlib import Path

EXPECTED = Path(__file__).with_name("package-files.txt")


def expected_files() -> set[str]:
    lines = EXPECTED.read_text(encoding="utf-8").splitlines()
    return {line.strip() for line in lines if line.strip() and not line.startswith("#")}


def wanted_mode(path: str) -> int:
    return 0o755 if "/bin/" in path or "/libexec/" in path else 0o644


def deb_entries(deb: Path) -> dict[str, tuple[int, str]]:
    """Path -> (mode, owner) of every non-directory member of the package's data."""
    out = subprocess.run(["dpkg-deb", "--contents", str(deb)], check=True, capture_output=True,
                         text=True).stdout
    entries = {}
    for line in out.splitlines():
        # -rw-r--r-- root/root      1234 2025-05-01 12:00 ./usr/share/...
        fields = line.split(None, 5)
        perms, owner, name = fields[0], fields[1], fields[5].split(" -> ")[0]
        if perms.startswith("d"):
            continue
        mode = 0
        for i, ch in enumerate(perms[1:10]):
            if ch != "-":
                mode |= 1 << (8 - i)
        entries[name.removeprefix(".")] = (mode, owner)
    return entries


def tree_entries(root: Path) -> dict[str, tuple[int, str]]:
    entries = {}
    for path in root.rglob("*"):
        if path.is_dir() and not path.is_symlink():
            continue
        entries["/" + str(path.relative_to(root))] = (stat.S_IMODE(path.lstat().st_mode), "root/root")
    return entries


def problems(entries: dict[str, tuple[int, str]]) -> list[str]:
    found, wanted = set(entries), expected_files()
    out = [f"missing: {p}" for p in sorted(wanted - found)]
    out += [f"not in {EXPECTED.name}: {p}" for p in sorted(found - wanted)]
    for path in sorted(found & wanted):
        mode, owner = entries[path]
        if mode != wanted_mode(path):
            out.append(f"mode {mode:04o}, wanted {wanted_mode(path):04o}: {path}")
        if owner != "root/root":
            out.append(f"owner {owner}, wanted root/root: {path}")
    return out


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__)
    what = parser.add_mutually_exclusive_group(required=True)
    what.add_argument("--deb", type=Path)
    what.add_argument("--tree", type=Path)
    what.add_argument("--build-dir", type=Path)
    args = parser.parse_args()
    if args.build_dir:
        with tempfile.TemporaryDirectory() as tree:
            # As CPack installs: prefix /usr, into a staging folder.
            subprocess.run(["cmake", "--install", str(args.build_dir), "--prefix", "/usr"], check=True,
                           stdout=subprocess.DEVNULL, env={**os.environ, "DESTDIR": tree})
            entries = tree_entries(Path(tree))
    else:
        entries = deb_entries(args.deb) if args.deb else tree_entries(args.tree)
    found = problems(entries)
    for line in found:
        print(f"package files: {line}", file=sys.stderr)
    if not found:
        print(f"package files: {len(entries)} files as listed in {EXPECTED.name}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
