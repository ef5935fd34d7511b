#!/usr/bin/python3
"""Writes a data folder for the reference services (--data DIR): the consent flow and policy page of
tools/services, a catalogue of COUNT games and an icon for each.

    picture_catalogue.py OUT_DIR COUNT big        every icon a 4096 x 2048 PNG
    picture_catalogue.py OUT_DIR COUNT hostile    the icons cycle through pictures a hostile server sends
    picture_catalogue.py OUT_DIR COUNT small      every icon a 256 x 128 PNG (the normal case)

It prints the kind of each game's icon, one "slug kind" a line. Pure standard library.
"""
import hashlib
import json
import os
import shutil
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SERVICES = os.path.join(HERE, "..", "..", "tools", "services")

# A 16 x 16 baseline JPEG, as SDL_image writes one.
JPEG_16 = bytes.fromhex(
    "ffd8ffe000104a46494600010100000100010000ffdb004300100b0c0e0c0a100e0d0e1211101318281a181616183123"
    "251d283a333d3c3933383740485c4e404457453738506d51575f626768673e4d71797064785c656763ffdb0043011112"
    "121815182f1a1a2f63423842636363636363636363636363636363636363636363636363636363636363636363636363"
    "6363636363636363636363636363ffc00011080010001003012200021101031101ffc4001f0000010501010101010100"
    "000000000000000102030405060708090a0bffc400b5100002010303020403050504040000017d010203000411051221"
    "31410613516107227114328191a1082342b1c11552d1f02433627282090a161718191a25262728292a3435363738393a"
    "434445464748494a535455565758595a636465666768696a737475767778797a838485868788898a9293949596979899"
    "9aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4c5c6c7c8c9cad2d3d4d5d6d7d8d9dae1e2e3e4e5e6e7e8e9eaf1"
    "f2f3f4f5f6f7f8f9faffc4001f0100030101010101010101010000000000000102030405060708090a0bffc400b51100"
    "020102040403040705040400010277000102031104052131061241510761711322328108144291a1b1c109233352f015"
    "6272d10a162434e125f11718191a262728292a35363738393a434445464748494a535455565758595a63646566676869"
    "6a737475767778797a82838485868788898a92939495969798999aa2a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4"
    "c5c6c7c8c9cad2d3d4d5d6d7d8d9dae2e3e4e5e6e7e8e9eaf2f3f4f5f6f7f8f9faffda000c03010002110311003f00ad"
    "451457987bc7ffd9"
)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def png_head(w, h, colour_type=2):
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, colour_type, 0, 0, 0))


def png(w, h, left, right):
    """An RGB picture: two coloured halves with a light band across the middle."""
    half = w // 2
    plain = b"\x00" + bytes(left) * half + bytes(right) * (w - half)
    band = b"\x00" + b"\xff\xf3\xe6" * w
    z = zlib.compressobj(6)
    data = []
    for y in range(h):
        data.append(z.compress(band if h * 2 // 5 <= y < h * 3 // 5 else plain))
    data.append(z.flush())
    return png_head(w, h) + chunk(b"IDAT", b"".join(data)) + chunk(b"IEND", b"")


def svg_polyglot():
    svg = (b"<svg xmlns='http://www.w3.org/2000/svg' width='20000' height='20000'>"
           b"<rect width='20000' height='20000'/></svg>")
    seg = b"\xff\xe1" + struct.pack(">H", len(svg) + 2) + svg
    return JPEG_16[:2] + seg + JPEG_16[2:]


def progressive(scans):
    head = bytes.fromhex("ffd8ffc2000b080800100001011100")  # 4096 x 2048, one component
    scan = bytes.fromhex("ffda000801010000000055")
    return head + scan * scans + b"\xff\xd9"


def inflate_bomb():
    """A 4096 x 2048 RGBA header over data that inflates to 256 MiB: about 250 kB on the wire."""
    z = zlib.compressobj(9)
    zeros = bytes(1 << 20)
    data = [z.compress(zeros) for _ in range(256)]
    data.append(z.flush())
    return png_head(4096, 2048, 6) + chunk(b"IDAT", b"".join(data)) + chunk(b"IEND", b"")


def huge_header():
    return png_head(100000, 100000) + chunk(b"IDAT", zlib.compress(bytes(100))) + chunk(b"IEND", b"")


GIF = b"GIF89a\x01\x00\x01\x00\x00\x00\x00;"

HOSTILE = [
    ("svg-in-jpeg", svg_polyglot),
    ("progressive-500-scans", lambda: progressive(500)),
    ("inflate-bomb", inflate_bomb),
    ("huge-header", huge_header),
    ("gif", lambda: GIF),
]


def main():
    out, count, mode = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    images = os.path.join(out, "images")
    os.makedirs(images, exist_ok=True)
    for f in ("consent_flow.txt", "privacy.mobile.html"):
        shutil.copy(os.path.join(SERVICES, f), out)
    for f in os.listdir(os.path.join(SERVICES, "images")):
        if not f.startswith("icon_"):
            shutil.copy(os.path.join(SERVICES, "images", f), images)
    promo = sorted(f for f in os.listdir(images) if f.startswith("promo_"))
    made = {}
    games = []
    for i in range(count):
        slug = "game%02d" % i
        hue = [(0x7F, 0xD1, 0xAE), (0xFF, 0x8F, 0xB1), (0xFF, 0xD1, 0x66), (0x5E, 0xC8, 0xF2), (0xFF, 0x9F, 0x5A)]
        if mode == "hostile":
            kind, make = HOSTILE[i % len(HOSTILE)]
        else:
            kind = mode
            size = (4096, 2048) if mode == "big" else (256, 128)
            make = lambda: png(*size, hue[i % 5], hue[(i + 2) % 5])
        key = (kind, i % 5 if mode != "hostile" else 0)
        if key not in made:
            made[key] = make()
        with open(os.path.join(images, "icon_%s.png" % slug), "wb") as f:
            f.write(made[key])
        shutil.copy(os.path.join(images, promo[i % len(promo)]), os.path.join(images, "promo_%s.png" % slug))
        games.append({
            "name": "Game %d" % (i + 1), "slug": slug, "package": "com.frostlane." + slug,
            "key": hashlib.md5(slug.encode()).hexdigest(), "game_id": 200 + i, "campaign_id": 600 + i,
            "featured": int(i % 3 == 0), "priority": count - i, "icon_last_update": "20250101",
        })
        print(slug, kind)
    with open(os.path.join(out, "games.json"), "w") as f:
        json.dump({"games": games}, f, indent=1)


main()
