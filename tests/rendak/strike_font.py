#!/usr/bin/python3
"""Adds embedded bitmap strikes (EBLC/EBDT) to a TrueType font.

usage: strike_font.py INPUT OUTPUT

Every printable ASCII glyph gets, at each size of STRIKE_PPEMS, a solid
box as tall as the font's ascent and as wide as its advance: a renderer
that draws from these strikes instead of the outlines draws blocks.  The
written font is read back and its strikes are checked.
"""

import io
import sys
from xml.sax.saxutils import quoteattr

from fontTools.ttLib import TTFont

# Around the em sizes body text has at 72 and 96 dpi.
STRIKE_PPEMS = list(range(8, 20))


def line_metrics(direction, ascender, descender, width_max):
    names = {"ascender": ascender, "descender": descender, "widthMax": width_max, "caretSlopeNumerator": 0,
             "caretSlopeDenominator": 0, "caretOffset": 0, "minOriginSB": 0, "minAdvanceSB": 0,
             "maxBeforeBL": 0, "minAfterBL": 0, "pad1": 0, "pad2": 0}
    return (f'<sbitLineMetrics direction="{direction}">' +
            "".join(f'<{k} value="{v}"/>' for k, v in names.items()) + "</sbitLineMetrics>")


def strikes_xml(font):
    upm = font["head"].unitsPerEm
    ascent, descent = font["hhea"].ascent, font["hhea"].descent
    cmap = font.getBestCmap()
    names = sorted({cmap[c] for c in range(0x21, 0x7F) if c in cmap}, key=font.getGlyphID)
    eblc, ebdt = ['<EBLC><header version="2.0"/>'], ['<EBDT><header version="2.0"/>']
    for index, ppem in enumerate(STRIKE_PPEMS):
        height = max(1, round(ascent * ppem / upm))
        boxes = {}
        for name in names:
            advance = round(font["hmtx"][name][0] * ppem / upm)
            boxes[name] = max(1, advance)
        eblc.append(f'<strike index="{index}"><bitmapSizeTable>' +
                    line_metrics("hori", height, round(descent * ppem / upm), max(boxes.values())) +
                    line_metrics("vert", height, round(descent * ppem / upm), max(boxes.values())) +
                    f'<colorRef value="0"/><startGlyphIndex value="{font.getGlyphID(names[0])}"/>'
                    f'<endGlyphIndex value="{font.getGlyphID(names[-1])}"/><ppemX value="{ppem}"/>'
                    f'<ppemY value="{ppem}"/><bitDepth value="1"/><flags value="1"/></bitmapSizeTable>')
        ebdt.append(f'<strikedata index="{index}">')
        for name in names:
            gid = font.getGlyphID(name)
            width = boxes[name]
            eblc.append(f'<eblc_index_sub_table_1 imageFormat="1" firstGlyphIndex="{gid}" lastGlyphIndex="{gid}">'
                        f'<glyphLoc name={quoteattr(name)}/></eblc_index_sub_table_1>')
            # Image format 1: small metrics, rows padded to whole bytes.
            rows = "ff" * ((width + 7) // 8) * height
            ebdt.append(f'<ebdt_bitmap_format_1 name={quoteattr(name)}><SmallGlyphMetrics>'
                        f'<height value="{height}"/><width value="{width}"/><BearingX value="0"/>'
                        f'<BearingY value="{height}"/><Advance value="{width}"/></SmallGlyphMetrics>'
                        f'<rawimagedata>{rows}</rawimagedata></ebdt_bitmap_format_1>')
        eblc.append("</strike>")
        ebdt.append("</strikedata>")
    eblc.append("</EBLC>")
    ebdt.append("</EBDT>")
    return "".join(eblc), "".join(ebdt)


def add_strikes(data):
    """The font `data` (bytes) with the strikes added, as bytes."""
    font = TTFont(io.BytesIO(data))
    eblc, ebdt = strikes_xml(font)
    xml = f'<?xml version="1.0" encoding="UTF-8"?><ttFont sfntVersion="\\x00\\x01\\x00\\x00">{eblc}{ebdt}</ttFont>'
    font.importXML(io.StringIO(xml))
    out = io.BytesIO()
    font.save(out)
    result = out.getvalue()
    check = TTFont(io.BytesIO(result))
    ppems = [s.bitmapSizeTable.ppemY for s in check["EBLC"].strikes]
    if ppems != STRIKE_PPEMS or len(check["EBDT"].strikeData) != len(STRIKE_PPEMS):
        raise ValueError(f"strikes did not survive: {ppems}")
    return result


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    with open(sys.argv[1], "rb") as f:
        data = add_strikes(f.read())
    with open(sys.argv[2], "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
