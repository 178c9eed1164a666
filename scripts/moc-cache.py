#!/usr/bin/env python3
"""Runs moc through a cache, as ccache runs the compiler.

Usage: moc-cache.py <cache folder> <source root> <moc> <moc's arguments...>

moc reads every header a class header includes, Qt's and the standard library's among them: the
app's headers take most of a minute on two cores, in every fresh clone. Its output depends only
on its arguments and on the files it read (its dependency file lists them), so a run is keyed by
the arguments and the class header, with the source root written out of both, and replayed when
every file the earlier run read is unchanged. Outputs carry no path of their own but the include
of the class header, relative to the output, so a clone in another folder hits too.
"""
import hashlib
import json
import os
import re
import subprocess
import sys
import tempfile

ROOT_MARK = "@ROOT@"
# Entries kept before the oldest go: some thousands of moc outputs, a few tens of megabytes.
MAX_ENTRIES = 6000


def main(argv):
    cache, root, moc, args = argv[1], os.path.realpath(argv[2]), argv[3], argv[4:]
    output = dep_file = header = None
    wants_dep = False
    i = 0
    while i < len(args):
        a = args[i]
        if a == "-o":
            output = args[i + 1]
            i += 2
            continue
        if a == "--output-dep-file":
            wants_dep = True
        elif a.startswith("--dep-file-path="):
            dep_file = a.split("=", 1)[1]
        elif a in ("--include", "-I", "-D", "-U", "-M", "-F", "--dep-file-rule-name"):
            i += 2
            continue
        elif not a.startswith("-") and not a.startswith("@"):
            header = a
        i += 1
    if not output or not header or any(a.startswith("@") for a in args):
        # Not a run this cache understands (options from a file, output to stdout): plain moc.
        os.execv(moc, [moc] + args)
    if wants_dep and not dep_file:
        dep_file = output + ".d"

    # The root as a whole path or the start of one ("-I/clone", "/clone/build/x.h").
    root_pattern = re.compile(re.escape(root) + r"(?=/|$|\s|\")")

    def portable(text):
        return root_pattern.sub(ROOT_MARK, text)

    def local(text):
        return text.replace(ROOT_MARK, root)

    key = hashlib.sha256()
    key.update(b"moc-cache 3\0" + moc.encode() + b"\0")
    key.update(str(os.stat(moc).st_mtime_ns).encode() + b"\0")
    for a in args:
        key.update(portable(a).encode() + b"\0")
    try:
        with open(header, "rb") as f:
            key.update(f.read())
    except OSError:
        os.execv(moc, [moc] + args)
    folder = os.path.join(cache, key.hexdigest()[:2])
    manifest_path = os.path.join(folder, key.hexdigest() + ".json")

    hashes = {}

    def file_hash(path):
        # The project's files by content (a clone's are new files); the system's headers, most of
        # what moc reads, by size and time, which a package update changes.
        if path not in hashes:
            try:
                if path.startswith(root + "/"):
                    with open(path, "rb") as f:
                        hashes[path] = hashlib.sha256(f.read()).hexdigest()
                else:
                    st = os.stat(path)
                    hashes[path] = "s%d:%d" % (st.st_size, st.st_mtime_ns)
            except OSError:
                hashes[path] = None
        return hashes[path]

    try:
        with open(manifest_path) as f:
            entries = json.load(f)
    except (OSError, ValueError):
        entries = []
    for entry in entries:
        if all(file_hash(local(p)) == h for p, h in entry["deps"]):
            try:
                write(output, local(entry["output"]).encode())
                if dep_file:
                    write(dep_file, local(entry["dep"]).encode())
            except OSError:
                break
            sys.stderr.write(local(entry["stderr"]))
            os.utime(manifest_path)
            return 0

    run = subprocess.run([moc] + args, stderr=subprocess.PIPE)
    err = run.stderr.decode(errors="replace")
    sys.stderr.write(err)
    if run.returncode != 0 or not dep_file or not os.path.exists(output):
        return run.returncode
    try:
        with open(output, "rb") as f:
            out_text = f.read().decode()
        with open(dep_file, "rb") as f:
            dep_text = f.read().decode()
    except (OSError, UnicodeDecodeError):
        return 0
    # The rule's target is the output (or the rule name given); after it, what moc read.
    target, sep, rest = dep_text.partition(": ")
    if not sep:
        return 0
    deps = [p for p in rest.replace("\\\n", " ").split() if p]
    entry = {
        "deps": [[portable(p), file_hash(p)] for p in deps],
        "output": portable(out_text),
        "dep": portable(dep_text),
        "stderr": portable(err),
    }
    if any(h is None for _, h in entry["deps"]):
        return 0
    entries = [entry] + entries[:3]
    try:
        os.makedirs(folder, exist_ok=True)
        write(manifest_path, json.dumps(entries).encode())
        prune(cache)
    except OSError:
        pass
    return 0


def write(path, data):
    """Writes whole or not at all: another build may read the same file at once."""
    folder = os.path.dirname(path) or "."
    fd, temp = tempfile.mkstemp(dir=folder, prefix=".moc-cache-")
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        os.replace(temp, path)
    except BaseException:
        try:
            os.unlink(temp)
        except OSError:
            pass
        raise


def prune(cache):
    """Keeps the cache bounded, checked about once in a hundred stores."""
    if int.from_bytes(os.urandom(1), "little") > 2:
        return
    files = []
    for sub in os.listdir(cache):
        d = os.path.join(cache, sub)
        if os.path.isdir(d):
            for name in os.listdir(d):
                p = os.path.join(d, name)
                try:
                    files.append((os.stat(p).st_mtime, p))
                except OSError:
                    pass
    if len(files) <= MAX_ENTRIES:
        return
    files.sort()
    for _, p in files[: len(files) - MAX_ENTRIES * 3 // 4]:
        try:
            os.unlink(p)
        except OSError:
            pass


if __name__ == "__main__":
    sys.exit(main(sys.argv))
