#!/usr/bin/python3
"""Pixels of X window dumps as xwd writes them (ZPixmap, 24 or 32 bits a pixel, true colour).

  xwd_pixels.py png DUMP OUT.png [N]          the dump as a PNG, every N x N block averaged (N = 1)
  xwd_pixels.py colour DUMP X Y               the pixel's colour, as RRGGBB
  xwd_pixels.py near DUMP X Y HALF RRGGBB TOL  how many pixels of the box X-HALF..X+HALF,
                                               Y-HALF..Y+HALF are within TOL of the colour on
                                               every channel
  xwd_pixels.py changed BEFORE AFTER X Y HALF  how many pixels of that box differ, and their mean
  xwd_pixels.py wait WINDOW X Y RRGGBB TOL SECONDS
                                               dumps the window (xwd on $DISPLAY) until the pixel
                                               is within TOL of the colour; exit 1, with the
                                               colour last seen, when SECONDS pass first
"""
import struct, subprocess, sys, time, zlib


class Dump:
    def __init__(self, data, name):
        if len(data) < 100:
            sys.exit(name + ": not an X window dump")
        # The header is in the writer's byte order: a header size that reads huge is the other one.
        end = ">" if struct.unpack(">I", data[:4])[0] < 0x10000 else "<"
        f = struct.unpack(end + "25I", data[:100])
        version, fmt, self.width, self.height = f[1], f[2], f[4], f[5]
        self.little, bpp, self.bpl, visual = f[7] == 0, f[11], f[12], f[13]
        if version != 7 or fmt != 2 or bpp not in (24, 32) or visual not in (4, 5):
            sys.exit("%s: a dump this reader does not know (version %d, format %d, %d bits, visual %d)"
                     % (name, version, fmt, bpp, visual))
        self.masks = f[14:17]
        self.shifts = [(m & -m).bit_length() - 1 for m in self.masks]
        self.step = bpp // 8
        self.start = f[0] + 12 * f[19]  # the header, then the colour map
        if len(data) < self.start + self.bpl * self.height:
            sys.exit(name + ": the dump is cut short")
        self.data = data

    def pixel(self, x, y):
        i = self.start + y * self.bpl + x * self.step
        v = int.from_bytes(self.data[i:i + self.step], "little" if self.little else "big")
        return tuple((v & m) >> s for m, s in zip(self.masks, self.shifts))

    def box(self, x0, y0, half):
        for y in range(max(0, y0 - half), min(self.height, y0 + half + 1)):
            for x in range(max(0, x0 - half), min(self.width, x0 + half + 1)):
                yield x, y


def load(path):
    return Dump(open(path, "rb").read(), path)


def colour(text):
    return tuple(int(text.lstrip("#")[i:i + 2], 16) for i in (0, 2, 4))


def near(p, c, tol):
    return all(abs(a - b) <= tol for a, b in zip(p, c))


def hexed(p):
    return "#%02X%02X%02X" % tuple(p)


def rgb_rows(d):
    # The usual 32-bit layout, blue in the lowest byte, read by slices; any other pixel by pixel.
    fast = d.step == 4 and d.little and d.masks == (0xFF0000, 0xFF00, 0xFF)
    for y in range(d.height):
        row = bytearray(d.width * 3)
        if fast:
            line = d.data[d.start + y * d.bpl:d.start + y * d.bpl + d.width * 4]
            row[0::3], row[1::3], row[2::3] = line[2::4], line[1::4], line[0::4]
        else:
            for x in range(d.width):
                row[x * 3:x * 3 + 3] = bytes(d.pixel(x, y))
        yield row


def png(d, out, n):
    w, h = d.width // n, d.height // n
    raw = bytearray()
    rows = rgb_rows(d)
    for _ in range(h):
        block = [next(rows) for _ in range(n)]
        raw.append(0)
        if n == 1:
            raw += block[0][:w * 3]
            continue
        for i in range(w * 3):
            x, c = divmod(i, 3)
            raw.append(sum(r[(x * n + k) * 3 + c] for r in block for k in range(n)) // (n * n))
    chunk = lambda t, b: struct.pack(">I", len(b)) + t + b + struct.pack(">I", zlib.crc32(t + b) & 0xFFFFFFFF)
    with open(out, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(bytes(raw), 6)) + chunk(b"IEND", b""))


a = sys.argv[1:]
if len(a) in (3, 4) and a[0] == "png":
    png(load(a[1]), a[2], int(a[3]) if len(a) == 4 else 1)
elif len(a) == 4 and a[0] == "colour":
    print(hexed(load(a[1]).pixel(int(a[2]), int(a[3]))).lstrip("#"))
elif len(a) == 7 and a[0] == "near":
    d, c, tol = load(a[1]), colour(a[5]), int(a[6])
    print(sum(near(d.pixel(x, y), c, tol) for x, y in d.box(int(a[2]), int(a[3]), int(a[4]))))
elif len(a) == 6 and a[0] == "changed":
    b, d = load(a[1]), load(a[2])
    if (b.width, b.height) != (d.width, d.height):
        sys.exit("the dumps differ in size")
    diff = [d.pixel(x, y) for x, y in b.box(int(a[3]), int(a[4]), int(a[5])) if b.pixel(x, y) != d.pixel(x, y)]
    print(len(diff), hexed([sum(p[c] for p in diff) // len(diff) for c in range(3)]) if diff else "none")
elif len(a) == 7 and a[0] == "wait":
    x, y, c, tol, until = int(a[2]), int(a[3]), colour(a[4]), int(a[5]), time.monotonic() + float(a[6])
    seen = "nothing"
    while True:
        r = subprocess.run(["xwd", "-silent", "-id", a[1]], capture_output=True)
        if r.returncode == 0 and len(r.stdout) >= 100:
            d = Dump(r.stdout, "the window")
            if x < d.width and y < d.height:
                p = d.pixel(x, y)
                if near(p, c, tol):
                    break
                seen = hexed(p)
        if time.monotonic() > until:
            sys.exit("(%d, %d) is %s, not %s" % (x, y, seen, a[4]))
        time.sleep(0.1)
else:
    sys.exit(__doc__)
