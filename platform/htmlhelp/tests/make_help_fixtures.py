#!/usr/bin/env python3
"""Help files for the viewer's tests, compiled with chmcmd: a good one, one truncated, one whose entry names
climb out ("../") or are absolute, and one of 100,000 entries."""
import os
import shutil
import subprocess
import sys

chmcmd, out = sys.argv[1], sys.argv[2]
work = os.path.join(out, "work")


def compile_project(name, files, default):
    folder = os.path.join(work, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for path, text in files.items():
        os.makedirs(os.path.join(folder, os.path.dirname(path)), exist_ok=True)
        with open(os.path.join(folder, path), "w") as f:
            f.write(text)
    with open(os.path.join(folder, "p.hhp"), "w") as f:
        f.write("[OPTIONS]\nCompiled file=p.chm\nDefault topic=%s\nTitle=t\n\n[FILES]\n%s\n" %
                (default, "\n".join(files)))
    subprocess.run([chmcmd, "p.hhp"], cwd=folder, check=True, stdout=subprocess.DEVNULL)
    with open(os.path.join(folder, "p.chm"), "rb") as f:
        return f.read()


def write(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


pages = {
    "html/index.htm": "<html><body>start <img src='pic.png'></body></html>",
    "html/aaaa.htm": "<html><body>page a</body></html>",
    "html/bbbb.htm": "<html><body>page b</body></html>",
    "html/pic.png": "not really a picture",
}
good = compile_project("good", pages, "html/index.htm")
write("good.chm", good)
write("truncated.chm", good[: len(good) // 3])
for name, replacement in (("dotdot.chm", b"/../l/bbbb.htm"), ("absolute.chm", b"//tml/bbbb.htm")):
    original = b"/html/bbbb.htm"
    assert good.count(original) == 1, name
    write(name, good.replace(original, replacement))
big = {"p/%d.htm" % i: "x" for i in range(100000)}
write("big.chm", compile_project("big", big, "p/0.htm"))
shutil.rmtree(work)
