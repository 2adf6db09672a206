#!/usr/bin/python3
"""Writes color-face.ttf: a tiny TrueType face with PNG bitmap strikes, for the font tests.

Vertical metrics: hhea 900 / -300, OS/2 typo 800 / -200 without USE_TYPO_METRICS.
Glyphs (1000 units per em; A to D also a square outline 100..600):
  A  PNG strikes at 20 and 40 pixels per em (solid red, the strike's size square)
  B  a strike image of another format ('jpg ' with bytes that are no picture)
  C  outline only
  D  a PNG whose header declares 600 x 600 pixels (more than a glyph page)
  E  outline only, a bar 500 wide and 100 high
  F  outline only, a bar 501 wide and 100 high
Run with Debian's python3-fonttools: /usr/bin/python3 make_color_face.py
"""
import struct
import zlib

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import newTable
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


order = [".notdef", "A", "B", "C", "D", "E", "F"]
fb = FontBuilder(1000, isTTF=True)
fb.setupGlyphOrder(order)
fb.setupCharacterMap({ord(c): c for c in "ABCDEF"})
outlines = {name: box(100, 100, 600, 600) for name in order}
outlines["E"] = box(100, 100, 600, 200)
outlines["F"] = box(100, 100, 601, 200)
fb.setupGlyf(outlines)
fb.setupHorizontalMetrics({name: (700, 100) for name in order})
fb.setupHorizontalHeader(ascent=900, descent=-300)
fb.setupNameTable({"familyName": "Dovr Test Colour", "styleName": "Regular"})
fb.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=900, usWinDescent=300,
             fsSelection=0x40)  # REGULAR; USE_TYPO_METRICS off: hhea gives the metrics
fb.setupPost()

sbix = newTable("sbix")
for ppem in (20, 40):
    strike = Strike(ppem=ppem, resolution=72)
    strike.glyphs["A"] = SbixGlyph(glyphName="A", graphicType="png ", originOffsetX=2,
                                   originOffsetY=-4, imageData=png(ppem, ppem, (255, 0, 0, 255)))
    strike.glyphs["B"] = SbixGlyph(glyphName="B", graphicType="jpg ", imageData=b"not a picture")
    big = bytearray(png(1, 1, (0, 255, 0, 255)))
    big[16:24] = struct.pack(">II", 600, 600)
    strike.glyphs["D"] = SbixGlyph(glyphName="D", graphicType="png ", imageData=bytes(big))
    sbix.strikes[ppem] = strike
fb.font["sbix"] = sbix
fb.save("color-face.ttf")
