#!/usr/bin/env python3
"""Release check: the HTTP scope, the content security policy and the update endpoint are
written separately; each must point at the production origin and nowhere else.

    release_check.py --binary build/release/src/melvora-policies   # the policies as built
    release_check.py --self-test                                     # the check refuses bad ones

A development build may also reach its local API origin (loopback only); a release build may not.
Exits non-zero with one line per problem.
"""
import copy
import json
import subprocess
import sys
from urllib.parse import urlsplit


def origin_of(url):
    u = urlsplit(url)
    return f"{u.scheme}://{u.netloc}"


def is_loopback(origin):
    host = urlsplit(origin).hostname or ""
    return host in ("127.0.0.1", "localhost", "::1")


def problems(p):
    out = []
    origin = p["productionOrigin"]
    domain = p["platformDomain"]
    media = p["mediaOrigin"]
    dev_extra = [p["devApiOrigin"]] if p.get("devBuild") and is_loopback(p.get("devApiOrigin", "")) else []

    if not origin.startswith("https://") or origin_of(origin) != origin:
        out.append(f"production origin {origin!r} is not a bare https origin")
    if urlsplit(origin).hostname != domain:
        out.append(f"platform domain {domain!r} is not the production origin's host")

    # HTTP scope: the origin, its sub-domains, the crash-report ingest sub-domains.
    allowed = {f"{origin}/*", f"https://*.{domain}/*"}
    if p.get("crashIngestDomain"):
        allowed.add(f"https://*.{p['crashIngestDomain']}/*")
    allowed |= {f"{o}/*" for o in dev_extra}
    scope = p["httpScope"]
    if f"{origin}/*" not in scope:
        out.append("the HTTP scope does not grant the production origin")
    for pattern in scope:
        if pattern not in allowed:
            out.append(f"the HTTP scope grants {pattern!r}, which is not the production origin")

    # Update endpoint: on the production origin, with its placeholders and the app's name.
    updater = p["updater"]
    allowed_updater = [origin] + dev_extra
    if origin_of(updater) not in allowed_updater or not urlsplit(updater).path.startswith("/api/app/"):
        out.append(f"the update endpoint {updater!r} is not below {origin}/api/app/")
    if "{{target}}/{{arch}}/{{current_version}}" not in updater or "app=korvanex" not in updater:
        out.append("the update endpoint lacks its placeholders or app=korvanex")

    # Content security policy: own assets only, pictures and media from the platform.
    directives = {}
    for part in p["csp"].split(";"):
        words = part.split()
        if words:
            directives[words[0]] = words[1:]
    expect_only = {
        "default-src": {"'self'"},
        "connect-src": {"'self'"},
        "script-src": {"'self'", "'wasm-unsafe-eval'"},
        "img-src": {"'self'", media, f"https://*.{domain}", "data:", "blob:"},
        "media-src": {"'self'", media, "blob:"},
        "object-src": {"'none'"},
    }
    for name, allowed_sources in expect_only.items():
        if name not in directives:
            out.append(f"the content security policy lacks {name}")
            continue
        for source in directives[name]:
            if source not in allowed_sources:
                out.append(f"the content security policy's {name} allows {source!r}")
    if not media.startswith("https://") or origin_of(media) != media:
        out.append(f"the media origin {media!r} is not a bare https origin")
    return out


def self_test():
    good = {
        "devBuild": False, "productionOrigin": "https://app.example.com", "platformDomain": "app.example.com",
        "mediaOrigin": "https://media.example.com", "crashIngestDomain": "ingest.example.io",
        "devApiOrigin": "http://127.0.0.1:47831",
        "httpScope": ["https://app.example.com/*", "https://*.app.example.com/*", "https://*.ingest.example.io/*"],
        "csp": "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; "
               "img-src 'self' https://media.example.com https://*.app.example.com data: blob:; connect-src 'self'; "
               "font-src 'self' data:; media-src 'self' https://media.example.com blob:; object-src 'none'; "
               "base-uri 'self'; form-action 'self'",
        "updater": "https://app.example.com/api/app/desktop-update/{{target}}/{{arch}}/{{current_version}}?app=korvanex",
    }
    failures = []
    if problems(good):
        failures.append(f"a good release configuration was refused: {problems(good)}")

    def bad(name, change):
        p = copy.deepcopy(good)
        change(p)
        if not problems(p):
            failures.append(f"not refused: {name}")

    bad("scope widened to another host", lambda p: p["httpScope"].append("https://evil.example.net/*"))
    bad("scope on plain http", lambda p: p["httpScope"].__setitem__(0, "http://app.example.com/*"))
    bad("scope for every host", lambda p: p["httpScope"].append("https://*/*"))
    bad("scope without the origin", lambda p: p["httpScope"].pop(0))
    bad("loopback in a release build", lambda p: p["httpScope"].append("http://127.0.0.1:47831/*"))
    bad("updater elsewhere", lambda p: p.__setitem__("updater", p["updater"].replace("app.example.com", "updates.example.net")))
    bad("updater on loopback in a release build",
        lambda p: p.__setitem__("updater", p["updater"].replace("https://app.example.com", "http://127.0.0.1:47831")))
    bad("updater without app name", lambda p: p.__setitem__("updater", p["updater"].replace("?app=korvanex", "")))
    bad("csp connects anywhere", lambda p: p.__setitem__("csp", p["csp"].replace("connect-src 'self'", "connect-src *")))
    bad("csp images from another platform",
        lambda p: p.__setitem__("csp", p["csp"].replace("https://*.app.example.com", "https://*.other.example")))
    bad("csp inline scripts", lambda p: p.__setitem__("csp", p["csp"].replace("'wasm-unsafe-eval'", "'unsafe-inline'")))
    bad("media over plain http", lambda p: p.__setitem__("mediaOrigin", "http://media.example.com"))
    bad("origin on plain http", lambda p: p.__setitem__("productionOrigin", "http://app.example.com"))

    dev = copy.deepcopy(good)
    dev["devBuild"] = True
    dev["httpScope"].append("http://127.0.0.1:47831/*")
    dev["updater"] = dev["updater"].replace("https://app.example.com", "http://127.0.0.1:47831")
    if problems(dev):
        failures.append(f"a development build's loopback origin was refused: {problems(dev)}")
    for f in failures:
        print(f"self-test: {f}")
    print("self-test: " + ("failed" if failures else "the check refuses every disagreeing policy"))
    return 1 if failures else 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    if len(argv) == 3 and argv[1] == "--binary":
        policies = json.loads(subprocess.run([argv[2]], check=True, capture_output=True, text=True).stdout)
    elif len(argv) == 3 and argv[1] == "--json":
        with open(argv[2]) as f:
            policies = json.load(f)
    else:
        print(__doc__)
        return 2
    found = problems(policies)
    kind = "development" if policies.get("devBuild") else "release"
    for line in found:
        print(f"release check: {line}")
    if not found:
        print(f"release check ({kind} build): HTTP scope, content security policy and update endpoint "
              f"all point at {policies['productionOrigin']}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
