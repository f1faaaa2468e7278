#!/usr/bin/env python3
"""kvpix run against a model: random layer-list, fill and history scripts; the log and the CRCs of
the pixels must be what the model predicts, line by line."""
import random
import subprocess
import sys
import tempfile
import zlib


class Model:
    def __init__(self):
        self.order = []          # layer names in the picture, position 1 first
        self.pixels = {}         # name -> bytearray of 8x8x3, None before any fill
        self.root = None         # [children (user values), position, limit] once made
        self.limit = 0
        self.results = {}
        self.out = []

    def fill(self, name, l, t, r, b, colour):
        px = self.pixels[name]
        if max(0, l) >= min(8, r) or max(0, t) >= min(8, b):
            self.out.append(f"fill {name} -> 0")
            return
        if px is None:
            # A first fill of a new cell makes the whole cell that colour.
            px = bytearray(bytes([colour >> 16 & 255, colour >> 8 & 255, colour & 255]) * 64)
            self.pixels[name] = px
        for y in range(max(0, t), min(8, b)):
            for x in range(max(0, l), min(8, r)):
                px[(y * 8 + x) * 3:(y * 8 + x) * 3 + 3] = bytes([colour >> 16 & 255, colour >> 8 & 255, colour & 255])
        self.out.append(f"fill {name} -> 0")

    def insert(self, name, index):
        if name in self.order:
            self.order.remove(name)
        pos = (index - 1) & 0xffffffff
        pos = min(pos, len(self.order))
        self.order.insert(pos, name)
        self.out.append(f"insert {name} -> {pos + 1}")

    def remove(self, index):
        if 1 <= index <= len(self.order):
            name = self.order.pop(index - 1)
            self.out.append(f"remove {index} -> {name}")
        else:
            self.out.append(f"remove {index} -> 0")

    def swap(self, a, b):
        n = len(self.order)
        if 1 <= a <= n and 1 <= b <= n:
            self.order[a - 1], self.order[b - 1] = self.order[b - 1], self.order[a - 1]
            self.out.append("swap -> 0")
        else:
            self.out.append("swap -> -22")

    def state(self, delta=0):
        children, pos, _ = self.root
        moved = pos + delta
        if (delta == 0 and not children) or moved < 0 or moved > len(children):
            return -1
        self.root[1] = moved
        return 2 if moved == len(children) else 1 if moved == 0 else 0

    def action(self, user, result):
        self.results[user] = result
        if self.root is None:
            self.root = [[], 0, self.limit if self.limit >= 1 else 10]
        children, pos, limit = self.root
        if pos >= limit and children:
            self.out.append(f"  action {children.pop(0)} discard")
            pos -= 1
        else:
            while len(children) > pos:
                self.out.append(f"  action {children.pop()} discard")
        children.append(user)
        self.root[1] = pos + 1
        self.out.append(f"action {user} -> {pos}")

    def step(self, verb):
        if self.root is None:
            self.out.append(f"{verb} -> -1")
            return
        s = self.state()
        if s == -1 or (verb == "redo" and s == 2) or (verb == "undo" and s == 1):
            self.out.append(f"{verb} -> -1")
            return
        children, pos, _ = self.root
        user = children[pos - 1] if verb == "undo" else children[pos]
        self.out.append(f"  action {user} {verb}")
        if self.results[user] == 0:
            self.root[1] += -1 if verb == "undo" else 1
        self.out.append(f"{verb} -> {self.state()}")

    def seek(self, delta):
        self.out.append(f"seek {delta} -> {-1 if self.root is None else self.state(delta)}")

    def crc(self, name):
        px = self.pixels[name] or bytes(192)
        self.out.append(f"crc {name} 0 0 8 8 -> 0x{zlib.crc32(bytes(px)):08x}")

    def end(self):
        if self.root:
            for user in reversed(self.root[0]):
                self.out.append(f"  action {user} discard")


def one_run(kvpix, seed):
    rng = random.Random(seed)
    m = Model()
    lines = ["picture p"]
    m.out.append("picture p")
    limit = rng.choice([0, 1, 2, 3, 10])
    lines.append(f"prop set p -209 {limit}")
    m.out.append("prop p -209 set -> 4")
    m.limit = limit
    names = [f"l{i}" for i in range(5)]
    for n in names:
        x, y = rng.randrange(-20, 20), rng.randrange(-20, 20)
        lines.append(f"layer {n} {x} {y} {x + 8} {y + 8}")
        m.out.append(f"layer {n}")
        m.pixels[n] = None
    user = 0
    for _ in range(rng.randrange(20, 120)):
        op = rng.randrange(9)
        n = rng.choice(names)
        if op == 0:
            l, t = rng.randrange(-3, 9), rng.randrange(-3, 9)
            r, b = l + rng.randrange(1, 10), t + rng.randrange(1, 10)
            c = rng.randrange(1 << 24)
            lines.append(f"fill {n} {l} {t} {r} {b} {c}")
            m.fill(n, l, t, r, b, c)
        elif op == 1:
            i = rng.randrange(-1, len(m.order) + 3)
            lines.append(f"insert p {n} {i}")
            m.insert(n, i)
        elif op == 2:
            i = rng.randrange(0, len(m.order) + 2)
            lines.append(f"remove p {i}")
            m.remove(i)
        elif op == 3:
            a, b = rng.randrange(0, len(m.order) + 2), rng.randrange(0, len(m.order) + 2)
            lines.append(f"swap p {a} {b}")
            m.swap(a, b)
        elif op == 4:
            user += 1
            res = rng.choice([0, 0, 0, 1])
            lines.append(f"action p {user} {res}")
            m.action(user, res)
        elif op in (5, 6):
            verb = "undo" if op == 5 else "redo"
            lines.append(f"{verb} p")
            m.step(verb)
        elif op == 7:
            d = rng.randrange(-3, 4)
            lines.append(f"seek p {d}")
            m.seek(d)
        else:
            lines.append(f"crc {n} 0 0 8 8")
            m.crc(n)
        if rng.randrange(4) == 0:
            lines.append("order p")
            m.out.append("order" + "".join(" " + x for x in m.order))
    m.end()
    with tempfile.NamedTemporaryFile("w", suffix=".pix", delete=False) as f:
        f.write("\n".join(lines) + "\n")
        path = f.name
    got = subprocess.run([kvpix, "run", path], capture_output=True, text=True, timeout=120)
    if got.returncode != 0:
        print(got.stderr)
        return False
    have = got.stdout.splitlines()
    if have != m.out:
        for i, (a, b) in enumerate(zip(have, m.out)):
            if a != b:
                print(f"seed {seed} line {i}: kvpix {a!r}, model {b!r}")
                break
        else:
            print(f"seed {seed}: {len(have)} lines, model {len(m.out)}")
        print(path)
        return False
    return True


def main():
    kvpix = sys.argv[1]
    ok = all(one_run(kvpix, seed) for seed in range(40))
    print("history model: " + ("all runs match" if ok else "mismatch"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
