#!/usr/bin/env python3
"""The Debian package's documents, generated at build time so that they cannot drift:

  copyright  the machine-readable copyright file: our own paragraphs (a template), then one
             paragraph per npm package whose code is in the embedded UI bundle, then the texts of
             the licences used. What is bundled comes from the UI build's record of its module
             graph; versions and licences from ui/package-lock.json, copyright lines from each
             package's own licence file. A bundled package whose licence is not known here, or
             whose installed version differs from the lock, fails the build.
  changelog  changelog.gz of the native package, from the releases in the AppStream metainfo;
             the newest release must be the version being built.
  gzip       a file compressed as Debian wants it (best compression, no name or time stamp).
"""
from __future__ import annotations

import argparse
import email.utils
import gzip
import json
import re
import sys
import textwrap
import xml.etree.ElementTree as ET
from dataclasses import dataclass, field
from datetime import datetime, timezone
from pathlib import Path

# SPDX identifiers as the lock file carries them, and their short names in the copyright format.
# Each needs its text in packaging/licenses/<short name>.
KNOWN_LICENSES = {
    "MIT": "Expat",
    "ISC": "ISC",
    "0BSD": "0BSD",
    "BSD-2-Clause": "BSD-2-clause",
    "BSD-3-Clause": "BSD-3-clause",
    "Apache-2.0": "Apache-2.0",
}

# Code that the bundler itself puts into the bundle: its virtual modules, and the style sheets'
# legal comments (Tailwind compiles its base styles into ours without a module of their own).
VIRTUAL_MODULE_PACKAGES = {
    "\0vite/": "node_modules/vite",
    "\0rolldown/": "node_modules/rolldown",
}
CSS_LEGAL_COMMENT_PACKAGES = [
    (re.compile(r"^tailwindcss v(?P<version>\S+) \|"), "node_modules/tailwindcss"),
]

# Where the lock's licence field does not tell the whole story.
PACKAGE_NOTES = {
    "node_modules/lucide-react": {
        "license": "ISC and Expat",
        "comment": "The icons derived from Feather are under the Expat (MIT) licence, the rest of "
                   "Lucide under ISC.",
    },
    "node_modules/vite": {"comment": "Only Vite's module-preload helper is in the bundle."},
    "node_modules/rolldown": {"comment": "Only the bundler's module runtime is in the bundle."},
    "node_modules/tailwindcss": {"comment": "Tailwind's base styles are compiled into the style sheet."},
    # The published package carries neither a licence file nor an author; the holders are those of
    # the LICENSE file in its source repository (github.com/rrweb-io/rrweb), which its dist bundles.
    "node_modules/@rrweb/record": {
        "holders": ["2018 Contributors (https://github.com/rrweb-io/rrweb/graphs/contributors) and SmartX Inc."],
        "comment": "The session recorder, with the rrweb packages its build bundles.",
    },
}

COPYRIGHT_LINE = re.compile(r"^\s*Copyright\s+(\(c\)|\(C\)|©|\d|[A-Z])")
HOLDER_PREFIX = re.compile(r"^Copyright\s+((\(c\)|\(C\)|©)\s*)?")
# A licence file that goes on to quote the licences of its own bundled dependencies.
BUNDLED_SECTION = re.compile(r"^#+ .*bundled dependencies", re.IGNORECASE)
LICENSE_FILE = re.compile(r"^(licen[cs]e|copying)(\.(md|txt|markdown))?$", re.IGNORECASE)


class Failure(Exception):
    pass


@dataclass
class NpmPackage:
    path: str  # its key in the lock file: node_modules/<name>, nested ones included
    name: str
    version: str
    license: str  # a copyright-format expression of short names
    copyright: list[str]
    comment: str = ""
    licenses: list[str] = field(default_factory=list)


def package_path(module: str) -> str | None:
    """The lock-file path of the package a bundled module belongs to, None for our own code."""
    for prefix, path in VIRTUAL_MODULE_PACKAGES.items():
        if module.startswith(prefix):
            return path
    if module.startswith("\0"):
        raise Failure(f"the bundle holds a virtual module of unknown origin: {module[1:]!r}")
    module = module.split("?", 1)[0]
    at = module.rfind("node_modules/")
    if at < 0:
        # Our own code: the UI's sources and the definitions it shares with the platform stand-in.
        if module.startswith(("src/", "index.html", "../contract/")):
            return None
        raise Failure(f"the bundle holds a module outside src/, ../contract/ and node_modules/: {module!r}")
    parts = module[at + len("node_modules/"):].split("/")
    name = "/".join(parts[:2]) if parts[0].startswith("@") else parts[0]
    return module[:at] + "node_modules/" + name


def license_expression(spdx: object, where: str) -> tuple[str, list[str]]:
    """The copyright-format expression and its short names for an SPDX expression."""
    if not isinstance(spdx, str) or not spdx.strip():
        raise Failure(f"{where}: no licence in the lock file")
    text = spdx.strip()
    if text.startswith("(") and text.endswith(")"):
        text = text[1:-1]
    tokens = text.split()
    operators = {t for t in tokens[1::2]}
    ids = tokens[0::2]
    if len(tokens) % 2 == 0 or not operators <= {"OR", "AND"} or len(operators) > 1 or any(
            "(" in t or ")" in t for t in tokens):
        raise Failure(f"{where}: licence expression {spdx!r} is not understood here")
    unknown = [i for i in ids if i not in KNOWN_LICENSES]
    if unknown:
        raise Failure(f"{where}: licence {', '.join(unknown)} is not known; check it and add its text to "
                      f"packaging/licenses/ and its name to KNOWN_LICENSES")
    names = [KNOWN_LICENSES[i] for i in ids]
    joiner = f" {operators.pop().lower()} " if operators else ""
    return joiner.join(names), names


def copyright_lines(package_dir: Path) -> list[str]:
    lines: list[str] = []
    for file in sorted(p for p in package_dir.iterdir() if LICENSE_FILE.match(p.name)):
        for line in file.read_text(encoding="utf-8", errors="replace").splitlines():
            if BUNDLED_SECTION.match(line):
                break
            if COPYRIGHT_LINE.match(line) and "[yyyy]" not in line:
                # The field says "Copyright" already: keep the years and the holder.
                line = HOLDER_PREFIX.sub("", line.strip())
                if line not in lines:
                    lines.append(line)
    return lines


def author_of(package_json: dict) -> str | None:
    author = package_json.get("author")
    if isinstance(author, dict):
        author = author.get("name")
    return author if isinstance(author, str) and author.strip() else None


def bundled_packages(manifest: dict, ui: Path, lock: dict) -> list[NpmPackage]:
    paths: set[str] = set()
    for module in manifest.get("modules", []):
        if (path := package_path(module)) is not None:
            paths.add(path)
    versions_seen: dict[str, str] = {}
    for comment in manifest.get("cssLegalComments", []):
        for pattern, path in CSS_LEGAL_COMMENT_PACKAGES:
            if m := pattern.match(comment):
                paths.add(path)
                versions_seen[path] = m.group("version")
                break
        else:
            raise Failure(f"the style sheet carries a legal comment of unknown origin: {comment!r}")

    entries = lock.get("packages", {})
    packages = []
    for path in sorted(paths):
        entry = entries.get(path)
        if entry is None:
            raise Failure(f"{path} is in the bundle but not in ui/package-lock.json")
        package_dir = ui / path
        try:
            installed = json.loads((package_dir / "package.json").read_text(encoding="utf-8"))
        except OSError as e:
            raise Failure(f"{path} is in the bundle but cannot be read: {e}") from e
        name = installed.get("name") or path.rsplit("node_modules/", 1)[1]
        version = entry.get("version")
        if installed.get("version") != version:
            raise Failure(f"{path}: installed {installed.get('version')}, lock file {version}; run npm ci")
        if path in versions_seen and versions_seen[path] != version:
            raise Failure(f"{path}: the style sheet names version {versions_seen[path]}, lock file {version}")
        notes = PACKAGE_NOTES.get(path, {})
        if "license" in notes:
            expression = notes["license"]
            names = re.split(r" (?:and|or) ", expression)
        else:
            expression, names = license_expression(entry.get("license"), f"{name} {version}")
        holders = (copyright_lines(package_dir) or ([a] if (a := author_of(installed)) else [])
                   or notes.get("holders", []))
        if not holders:
            raise Failure(f"{name} {version}: no copyright line in its licence file and no author")
        packages.append(NpmPackage(path, name, version, expression, holders, notes.get("comment", ""), names))
    return packages


def field_value(lines: list[str]) -> str:
    """A multi-line field: the first line after the name, the others indented by one space."""
    return "\n ".join(lines)


def license_paragraph(name: str, licenses: Path) -> str:
    try:
        text = (licenses / name).read_text(encoding="utf-8").rstrip("\n")
    except OSError as e:
        raise Failure(f"no text for licence {name} in {licenses}: {e}") from e
    body = [(" " + line) if line.strip() else " ." for line in text.splitlines()]
    return f"License: {name}\n" + "\n".join(body) + "\n"


def licenses_named(text: str) -> list[str]:
    names = []
    for m in re.finditer(r"^License: (.+)$", text, re.MULTILINE):
        names += re.split(r" (?:and|or) ", m.group(1).strip())
    return names


def generate_copyright(head: str, packages: list[NpmPackage], licenses: Path, also: list[str]) -> str:
    defined = set(licenses_named("\n".join(p for p in head.split("\n\n") if p.startswith("License:"))))
    used: list[str] = []
    for name in licenses_named(head) + also + [n for p in packages for n in p.licenses]:
        if name not in used and name not in defined:
            used.append(name)
    out = [head.rstrip("\n") + "\n"]
    for p in packages:
        paragraph = [f"Files: ui/{p.path}/*", "Copyright: " + field_value(p.copyright), f"License: {p.license}"]
        comment = f"npm package {p.name} {p.version}, embedded in the program's user interface."
        if p.comment:
            comment += " " + p.comment
        paragraph.append(field_value(textwrap.wrap("Comment: " + comment, 79, subsequent_indent="")))
        out.append("\n".join(paragraph) + "\n")
    for name in sorted(used, key=str.lower):
        out.append(license_paragraph(name, licenses))
    return "\n".join(out)


def cmd_copyright(args: argparse.Namespace) -> None:
    head = Path(args.head).read_text(encoding="utf-8")
    packages: list[NpmPackage] = []
    if args.manifest:
        ui = Path(args.ui)
        manifest = json.loads(Path(args.manifest).read_text(encoding="utf-8"))
        lock = json.loads((ui / "package-lock.json").read_text(encoding="utf-8"))
        packages = bundled_packages(manifest, ui, lock)
        if not packages:
            raise Failure("the UI bundle record names no npm package; is it the right file?")
    text = generate_copyright(head, packages, Path(args.licenses), args.also_license or [])
    write_if_changed(Path(args.output), text.encode("utf-8"))


def release_entries(metainfo: Path) -> list[tuple[str, str, list[str]]]:
    root = ET.parse(metainfo).getroot()
    entries = []
    for release in root.findall("./releases/release"):
        version, date = release.get("version"), release.get("date")
        if not version or not date:
            raise Failure(f"{metainfo}: a release without version or date")
        items = [" ".join(li.text.split()) for li in release.findall("./description/ul/li")
                 if li.text and "{http://www.w3.org/XML/1998/namespace}lang" not in li.attrib]
        if not items:
            raise Failure(f"{metainfo}: release {version} lists no changes (description/ul/li)")
        entries.append((version, date, items))
    if not entries:
        raise Failure(f"{metainfo}: no releases")
    return entries


def generate_changelog(package: str, version: str, maintainer: str, entries) -> str:
    if entries[0][0] != version:
        raise Failure(f"the newest release in the metainfo is {entries[0][0]}, the build is {version}; "
                      f"add the release and its changes to the metainfo")
    out = []
    for release, date, items in entries:
        when = datetime.strptime(date, "%Y-%m-%d").replace(hour=12, tzinfo=timezone.utc)
        lines = [f"{package} ({release}) unstable; urgency=medium", ""]
        for item in items:
            wrapped = textwrap.wrap(item, 76)
            lines.append("  * " + wrapped[0])
            lines += ["    " + w for w in wrapped[1:]]
        lines += ["", f" -- {maintainer}  {email.utils.format_datetime(when)}", ""]
        out.append("\n".join(lines))
    return "\n".join(out)


def cmd_changelog(args: argparse.Namespace) -> None:
    text = generate_changelog(args.package, args.version, args.maintainer, release_entries(Path(args.metainfo)))
    write_if_changed(Path(args.output), compress(text.encode("utf-8")))


def compress(data: bytes) -> bytes:
    return gzip.compress(data, compresslevel=9, mtime=0)


def cmd_gzip(args: argparse.Namespace) -> None:
    write_if_changed(Path(args.output), compress(Path(args.input).read_bytes()))


def write_if_changed(path: Path, data: bytes) -> None:
    path.parent.mkdir(parents=True, exist_ok=True)
    if path.exists() and path.read_bytes() == data:
        path.touch()
        return
    path.write_bytes(data)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    c = sub.add_parser("copyright")
    c.add_argument("--head", required=True, help="our own paragraphs (copyright format)")
    c.add_argument("--manifest", help="the UI build's record of its bundle")
    c.add_argument("--ui", default="ui", help="the UI folder with package-lock.json and node_modules")
    c.add_argument("--licenses", required=True, help="folder of licence texts by short name")
    c.add_argument("--also-license", action="append", help="a licence named in a comment only")
    c.add_argument("--output", required=True)
    c.set_defaults(run=cmd_copyright)
    ch = sub.add_parser("changelog")
    ch.add_argument("--metainfo", required=True)
    ch.add_argument("--package", required=True)
    ch.add_argument("--version", required=True)
    ch.add_argument("--maintainer", required=True)
    ch.add_argument("--output", required=True)
    ch.set_defaults(run=cmd_changelog)
    g = sub.add_parser("gzip")
    g.add_argument("--input", required=True)
    g.add_argument("--output", required=True)
    g.set_defaults(run=cmd_gzip)
    args = parser.parse_args()
    try:
        args.run(args)
    except Failure as e:
        print(f"debian_docs.py {args.command}: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
