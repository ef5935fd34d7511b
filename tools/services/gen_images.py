#!/usr/bin/python3
"""Draws the sample games' icons, promo pictures and the banner backgrounds into images/.

Pure standard library: shapes are signed distance functions, painted with a one-pixel soft edge,
and written as PNG with zlib. The catalogue (names, colours, motifs) is games.json next to this file,
the same file the reference server reads, so icons and lists always match.

    /usr/bin/python3 tools/services/gen_images.py [OUT_DIR]
"""
import json
import math
import os
import random
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
CREAM = (0xFF, 0xF3, 0xE6)
INK = (0x5B, 0x3A, 0x29)
PINK = (0xFF, 0x8F, 0xB1)
HONEY = (0xFF, 0xD1, 0x66)
GREEN = (0x7F, 0xD1, 0xAE)
ORANGE = (0xFF, 0x9F, 0x5A)
BLUE = (0x5E, 0xC8, 0xF2)
WHITE = (0xFF, 0xFF, 0xFF)


def hex_rgb(text):
    text = text.lstrip("#")
    return tuple(int(text[i:i + 2], 16) for i in (0, 2, 4))


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def darker(c, t=0.35):
    return mix(c, (0x40, 0x20, 0x18), t)


class Canvas:
    def __init__(self, w, h, bg=None):
        self.w, self.h = w, h
        self.alpha = bg is None
        fill = (0, 0, 0, 0) if bg is None else (bg[0], bg[1], bg[2], 255)
        self.px = bytearray(bytes(fill) * (w * h))

    def paint(self, sdf, box, color, opacity=1.0):
        """Paints where sdf < 0, anti-aliased over one pixel, only inside box (x0, y0, x1, y1)."""
        x0, y0, x1, y1 = box
        x0, y0 = max(0, int(x0) - 2), max(0, int(y0) - 2)
        x1, y1 = min(self.w, int(x1) + 3), min(self.h, int(y1) + 3)
        r, g, b = color
        px = self.px
        for y in range(y0, y1):
            fy = y + 0.5
            row = y * self.w
            for x in range(x0, x1):
                d = sdf(x + 0.5, fy)
                if d >= 0.5:
                    continue
                a = opacity if d <= -0.5 else opacity * (0.5 - d)
                i = (row + x) * 4
                da = px[i + 3] / 255.0
                oa = a + da * (1 - a)
                if oa <= 0:
                    continue
                px[i] = int((r * a + px[i] * da * (1 - a)) / oa + 0.5)
                px[i + 1] = int((g * a + px[i + 1] * da * (1 - a)) / oa + 0.5)
                px[i + 2] = int((b * a + px[i + 2] * da * (1 - a)) / oa + 0.5)
                px[i + 3] = int(oa * 255 + 0.5)

    def outlined(self, sdf, box, fill, outline, width):
        self.paint(sdf, box, outline)
        self.paint(lambda x, y: sdf(x, y) + width, box, fill)

    def png(self):
        ch = 4 if self.alpha else 3
        stride = self.w * ch
        raw = bytearray()
        prev = bytes(stride)
        for y in range(self.h):
            src = self.px[y * self.w * 4:(y + 1) * self.w * 4]
            line = bytes(src) if ch == 4 else bytes(b for i, b in enumerate(src) if i % 4 != 3)
            raw.append(2)  # "up" filter: flat artwork turns into long runs of zeros
            raw.extend((line[i] - prev[i]) & 0xFF for i in range(stride))
            prev = line
        def chunk(tag, data):
            return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)
        head = struct.pack(">IIBBBBB", self.w, self.h, 8, 6 if ch == 4 else 2, 0, 0, 0)
        return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")


# Signed distance functions -------------------------------------------------------------------------

def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def rbox(cx, cy, hw, hh, r):
    def f(x, y):
        qx = abs(x - cx) - hw + r
        qy = abs(y - cy) - hh + r
        return math.hypot(max(qx, 0.0), max(qy, 0.0)) + min(max(qx, qy), 0.0) - r
    return f


def polygon(pts):
    n = len(pts)

    def f(x, y):
        d = float("inf")
        inside = False
        for i in range(n):
            ax, ay = pts[i]
            bx, by = pts[(i + 1) % n]
            ex, ey = bx - ax, by - ay
            wx, wy = x - ax, y - ay
            t = max(0.0, min(1.0, (wx * ex + wy * ey) / (ex * ex + ey * ey)))
            d = min(d, math.hypot(wx - ex * t, wy - ey * t))
            if (ay > y) != (by > y) and x < ax + (y - ay) * ex / ey:
                inside = not inside
        return -d if inside else d
    return f


def union(*fs):
    return lambda x, y: min(f(x, y) for f in fs)


def minus(a, b):
    return lambda x, y: max(a(x, y), -b(x, y))


def box_of(cx, cy, r):
    return (cx - r, cy - r, cx + r, cy + r)


def star_points(cx, cy, ro, ri, n=5, turn=-90):
    pts = []
    for i in range(n * 2):
        a = math.radians(turn + i * 180.0 / n)
        r = ro if i % 2 == 0 else ri
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return pts


# Motifs: drawn around (cx, cy) at scale s, about 120 x 120 units at s = 1 ----------------------------

def motif(cv, shape, cx, cy, s, base):
    edge = darker(base)
    w = 5 * s

    def P(dx, dy):
        return (cx + dx * s, cy + dy * s)

    def C(dx, dy, r):
        x, y = P(dx, dy)
        return circle(x, y, r * s), box_of(x, y, r * s + w)

    def B(dx, dy, hw, hh, r):
        x, y = P(dx, dy)
        return rbox(x, y, hw * s, hh * s, r * s), (x - hw * s - w, y - hh * s - w, x + hw * s + w, y + hh * s + w)

    def G(*pts):
        pp = [P(*p) for p in pts]
        xs = [p[0] for p in pp]
        ys = [p[1] for p in pp]
        return polygon(pp), (min(xs) - w, min(ys) - w, max(xs) + w, max(ys) + w)

    def eyes(dy, gap, r=6):
        for dx in (-gap, gap):
            f, bx = C(dx, dy, r)
            cv.paint(f, bx, INK)
            f, bx = C(dx - r * 0.35, dy - r * 0.35, r * 0.35)
            cv.paint(f, bx, WHITE)

    def smile(dy, r, t=3.5):
        x, y = P(0, dy)
        ring = lambda px, py: max(abs(math.hypot(px - x, py - y) - r * s) - t * s, y + r * 0.2 * s - py)
        cv.paint(ring, box_of(x, y, (r + t) * s), INK)

    def full(fs_boxes, fill=CREAM):
        fs = [fb[0] for fb in fs_boxes]
        bxs = [fb[1] for fb in fs_boxes]
        box = (min(b[0] for b in bxs), min(b[1] for b in bxs), max(b[2] for b in bxs), max(b[3] for b in bxs))
        cv.outlined(union(*fs), box, fill, edge, w)

    if shape == "frog":
        full([C(0, 12, 52), C(-28, -34, 20), C(28, -34, 20)], GREEN)
        eyes(-34, 28, 9)
        for dx in (-30, 30):
            f, bx = C(dx, 22, 8)
            cv.paint(f, bx, PINK, 0.8)
        smile(10, 18)
    elif shape == "star":
        full([G(*[((x - cx) / s, (y - cy) / s) for x, y in star_points(cx, cy, 62 * s, 27 * s)])], HONEY)
        eyes(0, 12, 5)
        smile(4, 9, 2.5)
    elif shape == "boat":
        full([G((-60, 12), (60, 12), (40, 46), (-40, 46))], PINK)
        full([B(0, -18, 4, 32, 3)], INK)
        full([G((8, -56), (8, 4), (50, 4))], CREAM)
        full([G((-6, -44), (-6, 4), (-40, 4))], HONEY)
    elif shape == "hexagon":
        full([G(*[(56 * math.cos(math.radians(a)), 56 * math.sin(math.radians(a))) for a in range(30, 390, 60)])], CREAM)
        full([G(*[(26 * math.cos(math.radians(a)), 26 * math.sin(math.radians(a))) for a in range(30, 390, 60)])], HONEY)
    elif shape == "snowman":
        full([C(0, 24, 36), C(0, -30, 25)], WHITE)
        eyes(-34, 9, 4)
        f, bx = G((0, -26), (0, -18), (22, -22))
        cv.paint(f, bx, ORANGE)
        for dy in (12, 30):
            f, bx = C(0, dy, 4)
            cv.paint(f, bx, INK)
    elif shape == "flower":
        full([B(0, 40, 5, 26, 4)], GREEN)
        petals = [C(32 * math.cos(math.radians(a)), -8 + 32 * math.sin(math.radians(a)), 21) for a in range(0, 360, 60)]
        full(petals, PINK)
        full([C(0, -8, 19)], HONEY)
    elif shape == "lemon":
        full([C(0, 0, 54)], CREAM)
        full([C(0, 0, 42)], HONEY)
        for a in range(0, 360, 60):
            x, y = P(24 * math.cos(math.radians(a)), 24 * math.sin(math.radians(a)))
            cv.paint(circle(x, y, 7 * s), box_of(x, y, 8 * s), CREAM)
    elif shape == "moon":
        full([(minus(circle(*P(0, 0), 54 * s), circle(*P(26, -14), 44 * s)), box_of(*P(0, 0), 60 * s))], HONEY)
        for dx, dy, r in ((34, 30, 7), (46, -40, 5), (10, -50, 4)):
            f, bx = C(dx, dy, r)
            cv.paint(f, bx, WHITE)
    elif shape == "rocket":
        full([G((-24, 20), (-48, 48), (-24, 44)), G((24, 20), (48, 48), (24, 44))], PINK)
        full([B(0, 8, 24, 46, 22), G((-22, -26), (22, -26), (0, -64))], CREAM)
        full([C(0, -4, 12)], BLUE)
        f, bx = G((-14, 54), (14, 54), (0, 72))
        cv.paint(f, bx, ORANGE)
    elif shape == "balloon":
        full([B(0, 50, 2, 16, 2)], INK)
        full([C(0, -12, 44), G((-9, 30), (9, 30), (0, 40))], PINK)
        f, bx = C(-16, -30, 10)
        cv.paint(f, bx, WHITE, 0.6)
    elif shape == "drop":
        full([C(0, 16, 38), G((0, -58), (-34, 0), (34, 0))], BLUE)
        f, bx = C(-14, 8, 8)
        cv.paint(f, bx, WHITE, 0.7)
    elif shape == "castle":
        full([B(-40, -50, 2, 14, 2), B(40, -50, 2, 14, 2)], INK)
        full([G((-38, -66), (-38, -50), (-14, -58)), G((42, -66), (42, -50), (66, -58))], PINK)
        full([B(0, 22, 46, 28, 6), B(-40, 4, 15, 46, 5), B(40, 4, 15, 46, 5)], CREAM)
        f, bx = B(0, 34, 12, 16, 10)
        cv.paint(f, bx, darker(HONEY, 0.4))
    elif shape == "apple":
        full([B(0, -44, 4, 14, 3)], INK)
        full([G((4, -44), (22, -64), (38, -50))], GREEN)
        full([C(-16, 8, 42), C(16, 8, 42)], (0xFF, 0x6B, 0x8B))
        f, bx = C(-24, -8, 9)
        cv.paint(f, bx, WHITE, 0.6)
    elif shape == "bear":
        full([C(-36, -36, 18), C(36, -36, 18), C(0, 4, 48)], (0xE0, 0xB0, 0x80))
        full([C(0, 22, 18)], CREAM)
        eyes(-8, 18, 6)
        f, bx = C(0, 16, 7)
        cv.paint(f, bx, INK)
        smile(26, 9, 2.5)
    else:
        full([C(0, 0, 50)], CREAM)


def icon(game):
    base = hex_rgb(game["color"])
    cv = Canvas(180, 180)
    cv.outlined(rbox(90, 90, 86, 86, 36), (0, 0, 180, 180), base, darker(base), 6)
    cv.paint(circle(48, 44, 22), (20, 16, 76, 72), WHITE, 0.25)
    motif(cv, game["shape"], 90, 92, 1.0, base)
    return cv.png()


def picture(game):
    base = hex_rgb(game["color"])
    sky = mix(base, WHITE, 0.72)
    cv = Canvas(600, 300, sky)
    rnd = random.Random(game["slug"])
    for _ in range(9):
        x, y, r = rnd.uniform(20, 580), rnd.uniform(15, 160), rnd.uniform(5, 14)
        cv.paint(circle(x, y, r), box_of(x, y, r), WHITE, 0.7)
    hills = union(circle(90, 420, 200), circle(330, 460, 220), circle(560, 410, 190))
    cv.outlined(hills, (0, 200, 600, 300), mix(base, CREAM, 0.25), darker(base, 0.2), 5)
    cv.outlined(rbox(170, 150, 120, 80, 30), (40, 60, 300, 240), CREAM, darker(base), 6)
    motif(cv, game["shape"], 170, 150, 0.95, base)
    motif(cv, game["shape"], 440, 145, 1.6, base)
    return cv.png()


def banner_bg(w, h):
    cv = Canvas(w, h)
    cv.outlined(rbox(w / 2, h / 2, w / 2 - 2, h / 2 - 2, 40), (0, 0, w, h), HONEY, darker(HONEY, 0.3), 6)
    cv.paint(rbox(w / 2, h / 2, w / 2 - 18, h / 2 - 18, 28), (0, 0, w, h), CREAM)
    step = 60
    for y in range(40, h - 30, step):
        for x in range(40 + (y // step % 2) * step // 2, w - 30, step):
            cv.paint(circle(x, y, 8), box_of(x, y, 8), HONEY, 0.35)
    return cv.png()


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "images")
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(HERE, "games.json"), encoding="utf-8") as f:
        games = json.load(f)["games"]
    files = {"banner_bg_h.png": banner_bg(780, 300), "banner_bg_v.png": banner_bg(300, 780)}
    for g in games:
        files["icon_%s.png" % g["slug"]] = icon(g)
        files["promo_%s.png" % g["slug"]] = picture(g)
    total = 0
    for name, data in sorted(files.items()):
        tmp = os.path.join(out, name + ".tmp")
        with open(tmp, "wb") as f:
            f.write(data)
        os.replace(tmp, os.path.join(out, name))
        total += len(data)
    print("%d pictures, %d bytes in %s" % (len(files), total, out))


if __name__ == "__main__":
    main()
