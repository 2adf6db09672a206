#!/usr/bin/python3
"""Writes the tiny colour faces of the font tests (`make_color_face.py [sbix|cbdt]`, both
without an argument).

color-face.ttf: a TrueType face with PNG bitmap strikes in an sbix table.

Vertical metrics: hhea 900 / -300, OS/2 typo 800 / -200 without USE_TYPO_METRICS.
Glyphs (1000 units per em; A to D also a square outline 100..600):
  A  PNG strikes at 20 and 40 pixels per em (solid red, the strike's size square)
  B  a strike image of another format ('jpg ' with bytes that are no picture)
  C  outline only
  D  a PNG whose header declares 600 x 600 pixels (more than a glyph page)
  E  outline only, a bar 500 wide and 100 high
  F  outline only, a bar 501 wide and 100 high

color-face-cbdt.ttf: the same metrics, 'A' as above in sbix, and PNG glyphs in CBDT/CBLC
strikes at 24 and 48 pixels per em, one index subtable format each (the images fill their
strike's square unless told otherwise; bearings 2 right, 4 below the baseline):
  G  index format 1, image format 17 (small metrics), solid blue
  H  index format 1, image format 17, a PNG header declaring 600 x 600 pixels
  I  index format 3, image format 18 (big metrics), solid green, half the strike high
  J  index format 2, image format 19 (metrics in the index), solid yellow
  K  index format 2, image format 19, solid yellow
  L  index format 4, image format 17, solid magenta
  M  index format 5, image format 19, solid cyan
  C  outline only
Every glyph but .notdef also has the square outline 100..600 (the one J to M draw with:
the text code reads the index formats 1 and 3 only).
Run with Debian's python3-fonttools: /usr/bin/python3 make_color_face.py
"""
import struct
import sys
import zlib

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import newTable
from fontTools.ttLib.tables.DefaultTable import DefaultTable
from fontTools.ttLib.tables.sbixGlyph import Glyph as SbixGlyph
from fontTools.ttLib.tables.sbixStrike import Strike


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(width, height, rgba):
    rows = b"".join(b"\x00" + bytes(rgba) * width for _ in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows))
            + chunk(b"IEND", b""))


def box(x0, y0, x1, y1):
    pen = TTGlyphPen(None)
    pen.moveTo((x0, y0))
    pen.lineTo((x0, y1))
    pen.lineTo((x1, y1))
    pen.lineTo((x1, y0))
    pen.closePath()
    return pen.glyph()


def base_face(order):
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({ord(c): c for c in order if len(c) == 1})
    outlines = {name: box(100, 100, 600, 600) for name in order}
    if "E" in outlines:
        outlines["E"] = box(100, 100, 600, 200)
        outlines["F"] = box(100, 100, 601, 200)
    fb.setupGlyf(outlines)
    fb.setupHorizontalMetrics({name: (700, 100) for name in order})
    fb.setupHorizontalHeader(ascent=900, descent=-300)
    fb.setupNameTable({"familyName": "Dovr Test Colour", "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=900, usWinDescent=300,
                fsSelection=0x40)  # REGULAR; USE_TYPO_METRICS off: hhea gives the metrics
    fb.setupPost()
    return fb


def oversized_png():
    big = bytearray(png(1, 1, (0, 255, 0, 255)))
    big[16:24] = struct.pack(">II", 600, 600)
    return bytes(big)


def sbix_table(with_others):
    sbix = newTable("sbix")
    for ppem in (20, 40):
        strike = Strike(ppem=ppem, resolution=72)
        strike.glyphs["A"] = SbixGlyph(glyphName="A", graphicType="png ", originOffsetX=2,
                                       originOffsetY=-4, imageData=png(ppem, ppem, (255, 0, 0, 255)))
        if with_others:
            strike.glyphs["B"] = SbixGlyph(glyphName="B", graphicType="jpg ", imageData=b"not a picture")
            strike.glyphs["D"] = SbixGlyph(glyphName="D", graphicType="png ", imageData=oversized_png())
        sbix.strikes[ppem] = strike
    return sbix


def write_sbix_face():
    fb = base_face([".notdef", "A", "B", "C", "D", "E", "F"])
    fb.font["sbix"] = sbix_table(True)
    fb.save("color-face.ttf")


BLUE, GREEN, YELLOW, MAGENTA, CYAN = ((0, 0, 255, 255), (0, 255, 0, 255), (255, 255, 0, 255),
                                      (255, 0, 255, 255), (0, 255, 255, 255))


def small_metrics(width, height):  # height, width, bearing x, bearing y, advance
    return struct.pack(">BBbbB", height, width, 2, height - 4, width)


def big_metrics(width, height):  # the horizontal ones, then the vertical ones
    return struct.pack(">BBbbBbbB", height, width, 2, height - 4, width, 0, 0, height)


def sized(data):
    return struct.pack(">I", len(data)) + data


def cbdt_tables(gid):
    """The CBDT and CBLC bytes: one strike per size, one index subtable per format."""
    cbdt = bytearray(struct.pack(">HH", 3, 0))
    strikes = []  # (ppem, [(first, last, subtable bytes)])
    for ppem in (24, 48):
        half = ppem // 2
        subtables = []

        # Format 1: 32-bit offsets; G and H in format 17.
        start = len(cbdt)
        offsets = [0]
        for data in (png(ppem, ppem, BLUE), oversized_png()):
            cbdt += small_metrics(ppem, ppem) + sized(data)
            offsets.append(len(cbdt) - start)
        subtables.append((gid["G"], gid["H"], struct.pack(">HHI", 1, 17, start)
                          + b"".join(struct.pack(">I", o) for o in offsets)))

        # Format 3: 16-bit offsets; I in format 18, half high.
        start = len(cbdt)
        cbdt += big_metrics(ppem, half) + sized(png(ppem, half, GREEN))
        sub = struct.pack(">HHIHH", 3, 18, start, 0, len(cbdt) - start)
        subtables.append((gid["I"], gid["I"], sub + b"\0" * (-len(sub) % 4)))

        # Format 2: one size for J and K, metrics in the index, format 19.
        start = len(cbdt)
        image = sized(png(ppem, ppem, YELLOW))
        cbdt += image + image
        subtables.append((gid["J"], gid["K"], struct.pack(">HHII", 2, 19, start, len(image))
                          + big_metrics(ppem, ppem)))

        # Format 4: glyph and offset pairs; L in format 17.
        start = len(cbdt)
        cbdt += small_metrics(ppem, ppem) + sized(png(ppem, ppem, MAGENTA))
        subtables.append((gid["L"], gid["L"], struct.pack(">HHII", 4, 17, start, 1)
                          + struct.pack(">HHHH", gid["L"], 0, 0, len(cbdt) - start)))

        # Format 5: one size, a glyph list; M in format 19.
        start = len(cbdt)
        image = sized(png(ppem, ppem, CYAN))
        cbdt += image
        sub = (struct.pack(">HHII", 5, 19, start, len(image)) + big_metrics(ppem, ppem)
               + struct.pack(">IH", 1, gid["M"]))
        subtables.append((gid["M"], gid["M"], sub + b"\0" * (-len(sub) % 4)))
        strikes.append((ppem, subtables))

    cblc = bytearray(struct.pack(">HHI", 3, 0, len(strikes)))
    arrays = bytearray()
    sizes = bytearray()
    array_start = 8 + 48 * len(strikes)
    for ppem, subtables in strikes:
        at = array_start + len(arrays)
        array = bytearray()
        body = bytearray()
        for first, last, sub in subtables:
            array += struct.pack(">HHI", first, last, 8 * len(subtables) + len(body))
            body += sub
        arrays += array + body
        line = struct.pack(">bbBbbbbbbbbb", ppem * 3 // 4, -(ppem // 4), ppem, 1, 0, 0, 0, 0, 0, 0, 0, 0)
        first = min(s[0] for s in subtables)
        last = max(s[1] for s in subtables)
        sizes += (struct.pack(">IIII", at, len(array) + len(body), len(subtables), 0) + line + line
                  + struct.pack(">HHBBBb", first, last, ppem, ppem, 32, 1))
    cblc += sizes + arrays
    return bytes(cbdt), bytes(cblc)


def raw_table(tag, data):
    table = DefaultTable(tag)
    table.data = data
    return table


def write_cbdt_face():
    order = [".notdef", "A", "G", "H", "I", "J", "K", "L", "M", "C"]
    fb = base_face(order)
    fb.font["sbix"] = sbix_table(False)
    cbdt, cblc = cbdt_tables({name: i for i, name in enumerate(order)})
    fb.font["CBDT"] = raw_table("CBDT", cbdt)
    fb.font["CBLC"] = raw_table("CBLC", cblc)
    fb.save("color-face-cbdt.ttf")


which = sys.argv[1:] or ["sbix", "cbdt"]
if "sbix" in which:
    write_sbix_face()
if "cbdt" in which:
    write_cbdt_face()
