"""Exports projects with audio tracks through `kvslides export --writer y4m` and checks the movie's sound.

usage: check_export_audio.py KVSLIDES DIR
DIR holds a.png. The movies are type 12 at 64 x 48, 5 fps, 44100 Hz stereo (blocks of 17,640 bytes).
Prints one line per failure and "ok N" when all checks pass.
"""
import os
import re
import subprocess
import sys
import wave

import numpy as np

RATE = 44100
kvslides, folder = sys.argv[1], sys.argv[2]
failures = []
checks = 0


def check(ok, what):
    global checks
    checks += 1
    if not ok:
        failures.append(what)


def write_wav(name, samples):
    data = np.repeat(np.asarray(samples, np.int16), 2)  # both channels
    with wave.open(os.path.join(folder, name), "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(data.astype("<i2").tobytes())


def read_wav(name):
    with wave.open(os.path.join(folder, name), "rb") as w:
        assert w.getnchannels() == 2 and w.getsampwidth() == 2 and w.getframerate() == RATE
        return np.frombuffer(w.readframes(w.getnframes()), "<i2").reshape(-1, 2)[:, 0].astype(np.int64)


def run(*args):
    return subprocess.run(["timeout", "300", kvslides, *args], cwd=folder, capture_output=True, text=True)


def project(name, seconds, tracks):
    """A project of `seconds` of a.png; tracks: lists of (file, start ms, end ms, start pos ms, volume)."""
    made = run("make", name, "--duration", str(seconds * 1000), "--audio", "placeholder.wav", "a.png")
    assert made.returncode == 0, made.stderr
    path = os.path.join(folder, name)
    xml = open(path, encoding="utf-8").read()
    prefix = re.search(r"<File>([^<]*\\)placeholder\.wav</File>", xml).group(1)
    body = ""
    for t, clips in enumerate(tracks):
        body += '<AudioTrack id="%d"><RootPath/><AudioClips>' % t
        for c, (f, start, end, pos, volume) in enumerate(clips):
            body += ('<AudioClip id="%d"><File>%s%s</File><StartTime>%d</StartTime><EndTime>%d</EndTime>'
                     "<StartPos>%d</StartPos><EndPos>0</EndPos><Volume>%d</Volume></AudioClip>"
                     % (c, prefix, f, start, end, pos, volume))
        body += "</AudioClips></AudioTrack>"
    xml = re.sub(r"<AudioTracks>.*</AudioTracks>", lambda m: "<AudioTracks>" + body + "</AudioTracks>", xml)
    open(path, "w", encoding="utf-8").write(xml)


def export(name):
    out = name + ".y4m"
    done = run("export", name, out, "--writer", "y4m", "--type", "12", "--param", "64,48,5,44100,96", "--stats")
    check(done.returncode == 0, "%s: export status %d (%s)" % (name, done.returncode, done.stderr.strip()))
    return read_wav(out + ".wav"), done.stdout


def at(ms):
    return ms * RATE // 1000


# Noise, so that every position of a source can be told apart.
rng = np.random.default_rng(7)
write_wav("noise12.wav", rng.integers(-12000, 12000, at(12000)))
write_wav("noise40.wav", rng.integers(-12000, 12000, at(40000)))

# A 10 s audio line under a 25 s movie: the clip from its start position (1 s into the file) at 0, 10, 20 s.
src = read_wav("noise12.wav")
project("loop.xml", 25, [[("noise12.wav", 0, 10000, 1000, 100)]])
out, _ = export("loop.xml")
check(len(out) == at(25000), "loop: %d sample frames, not 25 s" % len(out))
for begin in (0, 10000, 20000):
    n = min(at(10000), len(out) - at(begin))
    same = np.array_equal(out[at(begin):at(begin) + n], src[at(1000):at(1000) + n])
    check(same, "loop: the pass at %d ms is not the clip from its start position" % begin)

# An audio line of 40 s under a 25 s movie is cut at 25 s.
src = read_wav("noise40.wav")
project("cut.xml", 25, [[("noise40.wav", 0, 40000, 0, 100)]])
out, _ = export("cut.xml")
check(len(out) == at(25000), "cut: %d sample frames, not 25 s" % len(out))
check(np.array_equal(out, src[:len(out)]), "cut: the sound is not the file's first 25 s")

# No sound at all: 100 ms blocks of silence, 17,640 zero bytes each.
project("quiet.xml", 25, [])
out, stats = export("quiet.xml")
check(len(out) == at(25000) and not out.any(), "quiet: not 25 s of zeros")
check("sound blocks 250," in stats, "quiet: %s" % stats.strip())

# The mix, one case a second; each value is read in the middle of its second.
for value in (20000, -20000, 3, -3, 1000, 100, 200, 300):
    write_wav("dc%d.wav" % value, np.full(at(1500), value))
cases = [  # second, expected, clips on tracks 0, 1, 2
    (0, 32767, [("dc20000.wav", 100)], [("dc20000.wav", 100)], []),
    (1, -32768, [("dc-20000.wav", 100)], [("dc-20000.wav", 100)], []),
    (2, 1, [("dc3.wav", 50)], [], []),
    (3, -1, [("dc-3.wav", 50)], [], []),
    (4, 0, [("dc1000.wav", 0)], [], []),
    (5, 600, [("dc100.wav", 100)], [("dc200.wav", 100)], [("dc300.wav", 100)]),
    (6, 200, [("missing.wav", 100)], [("dc200.wav", 100)], []),
]
tracks = [[], [], []]
for second, _, *on in cases:
    for t, clips in enumerate(on):
        for f, volume in clips:
            tracks[t].append((f, second * 1000, second * 1000 + 1000, 0, volume))
project("mix.xml", 7, tracks)
out, _ = export("mix.xml")
for second, expected, *_ in cases:
    middle = out[at(second * 1000 + 300):at(second * 1000 + 700)]
    check(len(middle) > 0 and (middle == expected).all(),
          "mix: second %d gives %s, not %d" % (second, np.unique(middle)[:4], expected))
check(len(out) == at(7000), "mix: %d sample frames, not 7 s" % len(out))

for f in failures:
    print(f)
print("ok %d" % checks if not failures else "%d of %d failed" % (len(failures), checks))
sys.exit(1 if failures else 0)
