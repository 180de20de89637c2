#!/usr/bin/python3
"""Writes COUNT one-page XPS files into FOLDER, as office programs print them.

usage: make_pages.py FOLDER COUNT [--empty]

Each file is a letter page of text in an embedded, obfuscated font subset
(a heading and 20 to 45 lines), and by its number some of: a table of
stroked lines, a bar chart with solid and gradient fills, a JPEG photo
through an ImageBrush, a half-transparent panel and a dashed frame.  The
files differ in their words and in what they carry; the same COUNT always
gives the same files.  --empty writes one file, empty.xps: one letter page
with nothing on it.  Built on the rendak tests' XPS generator
(tests/rendak/make_xps.py); needs fontTools and Pillow.
"""

import importlib.util
import io
import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
_spec = importlib.util.spec_from_file_location("make_xps", os.path.join(ROOT, "tests", "rendak", "make_xps.py"))
mx = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(mx)

WORDS = ("the quarterly report shows revenue growth across all regions while costs remained stable "
         "customers asked for faster delivery and clearer invoices so the team revised the process "
         "please review the attached figures before the meeting on Thursday and send comments to "
         "finance operations marketing and legal departments agreed on the new schedule for 2027").split()
CHARS = "".join(chr(c) for c in range(32, 127))
LETTER = (816, 1056)


def font_subset():
    """The first usable system font cut to printable ASCII, as a driver
    embeds it."""
    from fontTools import subset
    from fontTools.ttLib import TTFont
    for path in mx.FONT_CANDIDATES:
        if os.path.isfile(path):
            font = TTFont(path)
            subsetter = subset.Subsetter(subset.Options())
            subsetter.populate(text=CHARS)
            subsetter.subset(font)
            out = io.BytesIO()
            font.save(out)
            return out.getvalue()
    sys.exit("no usable system font")


def photo(rng, width, height):
    """A JPEG of smooth colour with some noise, like a small photograph."""
    from PIL import Image
    im = Image.new("RGB", (width, height))
    r0, g0, b0 = rng.randrange(256), rng.randrange(256), rng.randrange(256)
    px = im.load()
    for y in range(height):
        for x in range(width):
            n = rng.randrange(24)
            px[x, y] = ((r0 + x // 2 + n) % 256, (g0 + y // 2 + n) % 256, (b0 + (x + y) // 4) % 256)
    out = io.BytesIO()
    im.save(out, "JPEG", quality=85, dpi=(96, 96))
    return out.getvalue()


def glyphs(font_uri, x, y, size, text):
    return (f'<Glyphs FontUri="{font_uri}" FontRenderingEmSize="{size}" OriginX="{x}" OriginY="{y}" '
            f'UnicodeString="{text}" Fill="#FF202020"/>')


def page_body(rng, number, font_uri, image_uri):
    body = [glyphs(font_uri, 96, 110, 28, f"Report {number}: " + " ".join(rng.choice(WORDS) for _ in range(3)))]
    y = 160
    lines = rng.randrange(20, 46)
    for _ in range(lines):
        text = " ".join(rng.choice(WORDS) for _ in range(rng.randrange(8, 13)))
        body.append(glyphs(font_uri, 96, y, 12, text))
        y += 18
        if y > 980:
            break
    if number % 2 == 0:  # a table of stroked lines
        x0, y0, rows, cols = 96, 720, rng.randrange(4, 9), 4
        for r in range(rows + 1):
            body.append(f'<Path Data="M {x0},{y0 + 24 * r} L {x0 + 600},{y0 + 24 * r}" Stroke="#FF404040" '
                        'StrokeThickness="0.75"/>')
        for c in range(cols + 1):
            body.append(f'<Path Data="M {x0 + 150 * c},{y0} L {x0 + 150 * c},{y0 + 24 * rows}" '
                        'Stroke="#FF404040" StrokeThickness="0.75"/>')
    if number % 3 == 0:  # a bar chart
        for b in range(6):
            h = rng.randrange(40, 200)
            x = 480 + 40 * b
            if b % 2:
                body.append(f'<Path Data="M {x},{560 - h} l 30,0 0,{h} -30,0 Z" Fill="#FF3366CC"/>')
            else:
                body.append(f'<Path Data="M {x},{560 - h} l 30,0 0,{h} -30,0 Z"><Path.Fill>'
                            f'<LinearGradientBrush MappingMode="Absolute" StartPoint="{x},{560 - h}" '
                            f'EndPoint="{x},560"><LinearGradientBrush.GradientStops>'
                            '<GradientStop Color="#FFCC3333" Offset="0"/><GradientStop Color="#FFFFCC00" Offset="1"/>'
                            '</LinearGradientBrush.GradientStops></LinearGradientBrush></Path.Fill></Path>')
    if image_uri:  # a photo
        body.append(f'<Path Data="M 480,160 l 240,0 0,160 -240,0 Z"><Path.Fill><ImageBrush ImageSource="{image_uri}" '
                    'Viewbox="0,0,240,160" ViewboxUnits="Absolute" Viewport="480,160,240,160" '
                    'ViewportUnits="Absolute"/></Path.Fill></Path>')
    if number % 5 == 0:  # a half-transparent panel
        body.append('<Path Data="M 80,900 l 656,0 0,80 -656,0 Z" Fill="#FF99CC99" Opacity="0.5"/>')
    if number % 7 == 0:  # a dashed frame
        body.append('<Path Data="M 48,48 l 720,0 0,960 -720,0 Z" Stroke="#FF000000" StrokeThickness="1" '
                    'StrokeDashArray="4 2"/>')
    return "".join(body)


def package(page, extra_types="", extra_parts=()):
    ns = mx.XPS_NS
    types = mx.content_types(False).replace("</Types>", extra_types + "</Types>")
    w, h = LETTER
    return [("[Content_Types].xml", types.encode()),
            ("_rels/.rels", mx.root_rels(False).encode()),
            ("FixedDocumentSequence.fdseq",
             f'<FixedDocumentSequence xmlns="{ns}"><DocumentReference Source="/Documents/1/FixedDocument.fdoc"/>'
             "</FixedDocumentSequence>".encode()),
            ("Documents/1/FixedDocument.fdoc",
             f'<FixedDocument xmlns="{ns}"><PageContent Source="/Documents/1/Pages/1.fpage" Width="{w}" '
             f'Height="{h}"/></FixedDocument>'.encode()),
            ("Documents/1/Pages/1.fpage",
             f'<FixedPage xmlns="{ns}" Width="{w}" Height="{h}" xml:lang="en-US">{page}</FixedPage>'.encode())
            ] + list(extra_parts)


def one_page(number, font):
    rng = random.Random(number)
    font_name = f"Resources/{str(mx.FONT_GUID).upper()}.odttf"
    font_uri = "/" + font_name
    image = photo(rng, 240, 160) if number % 4 == 1 else None
    image_uri = "/Resources/photo.jpg" if image else None
    parts = [(font_name, mx.obfuscate(font, mx.FONT_GUID))]
    rels = [f'<Relationship Id="F0" Type="http://schemas.microsoft.com/xps/2005/06/required-resource" '
            f'Target="{font_uri}"/>']
    types = ""
    if image:
        parts.append(("Resources/photo.jpg", image))
        rels.append('<Relationship Id="I0" Type="http://schemas.microsoft.com/xps/2005/06/required-resource" '
                    'Target="/Resources/photo.jpg"/>')
        types = '<Default Extension="jpg" ContentType="image/jpeg"/>'
    parts.append(("Documents/1/Pages/_rels/1.fpage.rels",
                  f'<Relationships xmlns="{mx.REL_NS}">{"".join(rels)}</Relationships>'.encode()))
    return package(page_body(rng, number, font_uri, image_uri), types, parts)


def main():
    args = [a for a in sys.argv[1:] if a != "--empty"]
    if len(args) != 2 or not args[1].isdigit():
        print(__doc__, file=sys.stderr)
        return 2
    folder, count = args[0], int(args[1])
    os.makedirs(folder, exist_ok=True)
    if "--empty" in sys.argv:
        mx.write_zip(package(""), os.path.join(folder, "empty.xps"))
        return 0
    font = font_subset()
    for n in range(1, count + 1):
        mx.write_zip(one_page(n, font), os.path.join(folder, f"page{n:04d}.xps"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
