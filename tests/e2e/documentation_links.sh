#!/usr/bin/env bash
# The documentation holds together: every link of the README and of docs/
# leads to a file that is there and, with a #part, to a heading of it (as
# GitHub names headings); every page or picture that a manual page, script,
# test or packaging file names by its path is there; and the README stays
# a page a newcomer reads through (at most 300 lines).
set -u
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
command -v python3 >/dev/null || { echo "SKIP: python3 missing (Debian: apt-get install python3)"; exit 77; }
exec python3 - "$source_dir" <<'EOF'
import os, re, subprocess, sys

root = sys.argv[1]
failures = []
checks = 0

def expect(name, ok):
    global checks
    checks += 1
    if not ok:
        failures.append(name)
        print("FAIL: " + name)

def slug(heading):
    text = re.sub(r"[^\w\- ]", "", heading.strip().lower())
    return text.replace(" ", "-")

def anchors(path):
    found, seen, fenced = set(), {}, False
    for line in open(path, encoding="utf-8"):
        if line.startswith("```"):
            fenced = not fenced
        if fenced:
            continue
        m = re.match(r"#{1,6} (.*)", line)
        if m:
            base = slug(m.group(1))
            n = seen.get(base, 0)
            seen[base] = n + 1
            found.add(base if n == 0 else f"{base}-{n}")
    return found

def markdown_links(path):
    text, fenced, out = [], False, []
    for line in open(path, encoding="utf-8"):
        if line.startswith("```"):
            fenced = not fenced
            continue
        if not fenced:
            text.append(line)
    body = re.sub(r"`[^`\n]*`", "", "".join(text))
    return re.findall(r"\]\(([^)\s]+)\)", body)

pages = ["README.md", "CHANGELOG.md"] + sorted(
    os.path.join("docs", f) for f in os.listdir(os.path.join(root, "docs")) if f.endswith(".md"))
for page in pages:
    here = os.path.dirname(os.path.join(root, page))
    for link in markdown_links(os.path.join(root, page)):
        if re.match(r"[a-z]+:", link):
            continue
        target, _, part = link.partition("#")
        path = os.path.normpath(os.path.join(here, target)) if target else os.path.join(root, page)
        expect(f"{page}: the link {link} leads to a file", os.path.exists(path))
        if part and path.endswith(".md") and os.path.exists(path):
            expect(f"{page}: the link {link} leads to a heading", part in anchors(path))

# Paths named in the other files of the tree: a page moved or renamed
# leaves none behind.
tracked = subprocess.run(["git", "-C", root, "ls-files"], capture_output=True, text=True).stdout.split()
if not tracked:
    for directory, _, files in os.walk(root):
        if "/build" in directory or "/.git" in directory:
            continue
        tracked += [os.path.relpath(os.path.join(directory, f), root) for f in files]
for name in tracked:
    if name.endswith((".png", ".md")) or name.startswith("tests/fixtures/") or name.startswith("fuzz/corpus/"):
        continue
    try:
        text = open(os.path.join(root, name), encoding="utf-8").read().replace("\\-", "-")  # man(7)'s hyphen
    except (UnicodeDecodeError, FileNotFoundError, IsADirectoryError):
        continue
    for named in sorted(set(re.findall(r"(?<![\w/.-])((?:docs/)?[\w-]+\.(?:md|png))\b", text))):
        if named in ("README.md", "CHANGELOG.md") or named.startswith("docs/"):
            expect(f"{name} names {named}, which is there", os.path.exists(os.path.join(root, named)))
        elif named[0].isupper():
            expect(f"{name} names {named}, which is no page of the tree's top", False)
        else:
            expect(f"{name} names {named}, a page of docs/", os.path.exists(os.path.join(root, "docs", named)))

lines = open(os.path.join(root, "README.md"), encoding="utf-8").read().count("\n")
expect(f"README.md has at most 300 lines ({lines})", lines <= 300)

print(f"{checks - len(failures)} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
EOF
