#!/usr/bin/python3
"""Writes small XPS packages for the rendak tests.

usage: make_xps.py KIND OUTPUT

Kinds:
  basic        two FixedDocuments: a letter page with a path and text, a
               landscape letter page with text, then an A4 page with text;
               the text uses an embedded, obfuscated copy of a system font
  plain        one letter page with paths only (no font needed)
  streamed     "basic" with every ZIP entry streamed (data descriptors)
  interleaved  "basic" with parts split into interleaved pieces
  openxps      "basic" written in the OpenXPS vocabulary
  many         twelve pages, "Page 1" .. "Page 12", odd pages portrait and
               even pages landscape, each carrying 100 KB of XML comment so
               that the package counts as a large document
  reskeys      two pages whose resource dictionaries use the same key for
               different brushes (red on page 1, blue on page 2)
  hugeimage    a page whose image brush names a PNG that declares 60000 x
               60000 pixels (its data is a few bytes)
  jpeghang     a page whose image brush names a 14-byte JPEG: an APP0
               segment whose length (65535) runs past the part
  jpegcrash    the same with a length of 16, two bytes past the part
  jpegscale    one page of JPEGs drawn smaller, as large and larger than their
               size, rotated and tiled
  jpegimages   two pages showing one JPEG whole and through a Viewbox inside
               it, a grey JPEG (page 1), the JPEG tiled, flipped and half
               transparent (page 2)
  absurd       a page of absurd dimensions
  staticvisual a path filled with a tiled VisualBrush and shaped by a
               geometry, both from the page's resource dictionary
               ({StaticResource}), beside a NonZero star drawn with arcs
  ccbitmap     an ImageBrush whose image is a TIFF given as
               {ColorConvertedBitmap image profile}
  oversize     an ImageBrush whose Viewbox is twice its PNG image each way
               (TileMode None): the image fills a quarter of the viewport
  strokes      hairlines 0.16 units wide (thinner than a pixel at 40 dpi),
               some in a scaled canvas, and dashed strokes of several widths
               (dash lengths are in stroke widths)
  viewbox      paths filled with VisualBrushes whose Viewbox lies away from
               the origin and is scaled onto the Viewport, and one masked by
               such a brush whose visual is masked by another VisualBrush
  repeated     one page, slow to draw (400 half-transparent canvases over
               each other), listed 5000 times by its FixedDocument: a few
               KB that declare 5000 pages
  pagerun      one quick page (a square and a curve) listed 5000 times:
               a long run of pages for the tests that stop a call midway
  notxps       a valid ZIP archive that is not an XPS package
  badcrc       "plain" with a damaged checksum in the fixed page entry
  unusedcrc    "plain" with an image part that no page uses, its checksum
               damaged
  unusedjpeg   "plain" with a JPEG image part that no page uses, a marker
               segment running past its end (the archive itself intact)
  truncated    "plain" cut in the middle
  rotatedtiles paths filled with tiled ImageBrushes under a rotation: of
               the path (Tile, and FlipXY with a viewport away from the
               origin) and of the brush itself
  skewedtiles  the same under skewing transforms
  roundpath    one path of 200,000 lines stroked 40 units wide with round
               joins: about 3.5 million edges for cairo to take in
  curlypath    one path of 1,000 curves swinging a million units out and
               back: millions of lines once flattened
  longdata     one path of 10 million lines in the abbreviated syntax
               ("M 0,0 L 1,1 2,1 ..."): a file of some hundred KB
  longmoves    one path of 10 million moves ("M 1,1 M 2,1 ...")
  longclosed   one path of 5 million closed figures of a line each
  longarcs     one path of 3 million large arcs, each drawn as four curves
  longpolyline a PathGeometry of one PathFigure whose PolyLineSegment has
               10 million points
  longbezier   a PathGeometry whose PolyBezierSegment has 5 million curves
  longfigures  a PathGeometry whose Figures attribute gives 5 million
               figures of a line each
  longglyphs   one Glyphs element of 10 million Indices entries (the font
               of "basic")
  bigjpeg      a progressive grey JPEG of 16000 x 16000 pixels drawn one
               inch wide: its decoder holds 512 MB of coefficients
  strikefont   DejaVu Sans (a TrueType font, not an XPS package) with
               embedded bitmap strikes whose glyphs are solid boxes (see
               strike_font.py)
  strikes      one page of body text in "strikefont", obfuscated, one line
               at each em size from 9 to 14 pixels at 72 dpi

Exit status 77 when no usable system font exists for the kinds that need
one.
"""

import io
import os
import struct
import sys
import uuid
import zipfile
import zlib

XPS_NS = "http://schemas.microsoft.com/xps/2005/06"
OXPS_NS = "http://schemas.openxps.org/oxps/v1.0"
REL_NS = "http://schemas.openxmlformats.org/package/2006/relationships"
FONT_CANDIDATES = [
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
]
FONT_GUID = uuid.UUID("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9")

# Page texts, in page order; the tests look for them with pdftotext.
TEXTS = ["Hello Rendak", "Landscape page", "Second document"]
EDGE_TEXT = "Edge origin"


def find_font():
    for path in FONT_CANDIDATES:
        if os.path.isfile(path):
            with open(path, "rb") as f:
                return f.read()
    return None


def obfuscate(data, guid):
    key = bytes.fromhex(str(guid).replace("-", ""))
    head = bytearray(data[:32])
    for i in range(16):
        head[i] ^= key[15 - i]
        head[i + 16] ^= key[15 - i]
    return bytes(head) + data[32:]


def content_types(openxps):
    seq = "application/vnd.ms-package.xps-fixeddocumentsequence+xml"
    doc = "application/vnd.ms-package.xps-fixeddocument+xml"
    page = "application/vnd.ms-package.xps-fixedpage+xml"
    if openxps:
        seq = "application/vnd.openxps-fixeddocumentsequence+xml"
        doc = "application/vnd.openxps-fixeddocument+xml"
        page = "application/vnd.openxps-fixedpage+xml"
    return (
        '<?xml version="1.0" encoding="utf-8"?>'
        '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        f'<Default Extension="fdseq" ContentType="{seq}"/>'
        f'<Default Extension="fdoc" ContentType="{doc}"/>'
        f'<Default Extension="fpage" ContentType="{page}"/>'
        '<Default Extension="odttf" ContentType="application/vnd.ms-package.obfuscated-opentype"/>'
        "</Types>"
    )


def root_rels(openxps):
    kind = ("http://schemas.openxps.org/oxps/v1.0/fixedrepresentation" if openxps
            else "http://schemas.microsoft.com/xps/2005/06/fixedrepresentation")
    return (f'<Relationships xmlns="{REL_NS}">'
            f'<Relationship Id="R0" Type="{kind}" Target="/FixedDocumentSequence.fdseq"/>'
            "</Relationships>")


def page_xml(ns, width, height, text, font_uri, with_path=True):
    body = []
    if with_path:
        body.append('<Path Data="M 96,96 L 480,96 480,160 96,160 Z" Fill="#FF3366CC"/>')
        body.append('<Path Data="M 96,600 C 200,500 300,700 400,600" Stroke="#FFCC0000" StrokeThickness="4"/>')
    if text is not None:
        body.append(f'<Glyphs FontUri="{font_uri}" FontRenderingEmSize="24" OriginX="96" '
                    f'OriginY="240" UnicodeString="{text}" Fill="#FF000000"/>')
    if text == TEXTS[2]:
        # An origin of exactly -1, placed by its canvas.
        body.append('<Canvas RenderTransform="1,0,0,1,97,401">'
                    f'<Glyphs FontUri="{font_uri}" FontRenderingEmSize="24" OriginX="-1" '
                    f'OriginY="-1" UnicodeString="{EDGE_TEXT}" Fill="#FF000000"/></Canvas>')
    return (f'<FixedPage xmlns="{ns}" xmlns:x="http://schemas.microsoft.com/xps/2005/06/resourcedictionary-key" '
            f'Width="{width}" Height="{height}" xml:lang="en-US">' + "".join(body) + "</FixedPage>")


def basic_parts(openxps=False, font=None, absurd=False, texts=True):
    ns = OXPS_NS if openxps else XPS_NS
    font_name = f"Resources/{str(FONT_GUID).upper()}.odttf"
    font_uri = "/" + font_name
    letter, landscape, a4 = (816, 1056), (1056, 816), (793.76, 1122.56)
    docs = [
        [(letter, TEXTS[0]), (landscape, TEXTS[1])],
        [(a4, TEXTS[2])],
    ]
    if absurd:
        docs = [[((1e9, 1056), None)]]
    if not texts:
        docs = [[(letter, None)]]
    parts = [("[Content_Types].xml", content_types(openxps).encode()),
             ("_rels/.rels", root_rels(openxps).encode())]
    seq = [f'<FixedDocumentSequence xmlns="{ns}">']
    for d, pages in enumerate(docs, 1):
        seq.append(f'<DocumentReference Source="/Documents/{d}/FixedDocument.fdoc"/>')
        fdoc = [f'<FixedDocument xmlns="{ns}">']
        for p, ((w, h), text) in enumerate(pages, 1):
            fdoc.append(f'<PageContent Source="/Documents/{d}/Pages/{p}.fpage" Width="{w}" Height="{h}"/>')
            parts.append((f"Documents/{d}/Pages/{p}.fpage",
                          page_xml(ns, w, h, text, font_uri).encode()))
            if text is not None:
                parts.append((f"Documents/{d}/Pages/_rels/{p}.fpage.rels",
                              (f'<Relationships xmlns="{REL_NS}"><Relationship Id="F0" '
                               'Type="http://schemas.microsoft.com/xps/2005/06/required-resource" '
                               f'Target="{font_uri}"/></Relationships>').encode()))
        fdoc.append("</FixedDocument>")
        parts.append((f"Documents/{d}/FixedDocument.fdoc", "".join(fdoc).encode()))
    seq.append("</FixedDocumentSequence>")
    parts.append(("FixedDocumentSequence.fdseq", "".join(seq).encode()))
    if font is not None and texts and not absurd:
        parts.append((font_name, obfuscate(font, FONT_GUID)))
    return parts


class Unseekable(io.RawIOBase):
    """A write-only stream: zipfile then streams entries with data descriptors."""

    def __init__(self, f):
        self.f = f

    def writable(self):
        return True

    def write(self, b):
        return self.f.write(b)


def write_zip(parts, path, streamed=False):
    with open(path, "wb") as raw:
        target = Unseekable(raw) if streamed else raw
        with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as z:
            for name, data in parts:
                # Fonts stored uncompressed, as printer drivers often do.
                method = zipfile.ZIP_STORED if ".odttf" in name else zipfile.ZIP_DEFLATED
                z.writestr(name, data, compress_type=method)


def interleave(parts):
    """Splits every part of more than 64 bytes into pieces and mixes them."""
    queues = []
    for name, data in parts:
        if len(data) <= 64:
            queues.append([(name, data)])
            continue
        size = max(64, len(data) // 3)
        chunks = [data[i:i + size] for i in range(0, len(data), size)]
        pieces = []
        for i, chunk in enumerate(chunks):
            last = ".last" if i == len(chunks) - 1 else ""
            pieces.append((f"{name}/[{i}]{last}.piece", chunk))
        queues.append(pieces)
    out = []
    while any(queues):
        for q in queues:
            if q:
                out.append(q.pop(0))
    return out


def damage_crc(path, entry):
    with open(path, "rb") as f:
        data = bytearray(f.read())
    z = zipfile.ZipFile(io.BytesIO(bytes(data)))
    info = z.getinfo(entry)
    off = info.header_offset + 30 + len(info.filename.encode()) + len(info.extra)
    data[off + info.compress_size // 2] ^= 0x55
    with open(path, "wb") as f:
        f.write(data)


def many_parts(font):
    ns = XPS_NS
    font_name = f"Resources/{str(FONT_GUID).upper()}.odttf"
    parts = [("[Content_Types].xml", content_types(False).encode()),
             ("_rels/.rels", root_rels(False).encode()),
             ("FixedDocumentSequence.fdseq",
              f'<FixedDocumentSequence xmlns="{ns}"><DocumentReference Source="/Documents/1/FixedDocument.fdoc"/>'
              "</FixedDocumentSequence>".encode()),
             (font_name, obfuscate(font, FONT_GUID))]
    fdoc = [f'<FixedDocument xmlns="{ns}">']
    filler = "<!-- " + ("padding " * 12800) + "-->"
    for p in range(1, 13):
        w, h = (816, 1056) if p % 2 else (1056, 816)
        fdoc.append(f'<PageContent Source="/Documents/1/Pages/{p}.fpage"/>')
        page = page_xml(ns, w, h, f"Page {p}", "/" + font_name, with_path=False)
        page = page.replace("</FixedPage>", filler + "</FixedPage>")
        parts.append((f"Documents/1/Pages/{p}.fpage", page.encode()))
    fdoc.append("</FixedDocument>")
    parts.append(("Documents/1/FixedDocument.fdoc", "".join(fdoc).encode()))
    return parts


def png(width, height, rows):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def image_parts(width, height, jpeg=None):
    ns = XPS_NS
    image, ext, ctype = ("image.jpg", "jpg", "image/jpeg") if jpeg is not None else ("image.png", "png", "image/png")
    parts = [("[Content_Types].xml", content_types(False).replace(
                 "</Types>", f'<Default Extension="{ext}" ContentType="{ctype}"/></Types>').encode()),
             ("_rels/.rels", root_rels(False).encode()),
             ("FixedDocumentSequence.fdseq",
              f'<FixedDocumentSequence xmlns="{ns}"><DocumentReference Source="/Documents/1/FixedDocument.fdoc"/>'
              "</FixedDocumentSequence>".encode()),
             ("Documents/1/FixedDocument.fdoc",
              f'<FixedDocument xmlns="{ns}"><PageContent Source="/Documents/1/Pages/1.fpage"/></FixedDocument>'.encode()),
             ("Resources/" + image,
              jpeg if jpeg is not None else png(width, height, b"\x00" + b"\x80" * 3 * min(width, 16))),
             ("Documents/1/Pages/1.fpage",
              (f'<FixedPage xmlns="{ns}" Width="96" Height="96" xml:lang="und">'
               '<Path Data="M 0,0 L 96,0 96,96 0,96 Z"><Path.Fill>'
               f'<ImageBrush ImageSource="/Resources/{image}" Viewbox="0,0,96,96" ViewboxUnits="Absolute" '
               'Viewport="0,0,96,96" ViewportUnits="Absolute"/></Path.Fill></Path></FixedPage>').encode())]
    return parts


def jpeg_bytes(mode, size, dpi=96):
    """A JPEG of coloured quadrants at `dpi`, in PIL's `mode`."""
    import io
    from PIL import Image, ImageDraw
    w, h = size
    im = Image.new("RGB", size, (255, 255, 255))
    d = ImageDraw.Draw(im)
    d.rectangle([0, 0, w // 2 - 1, h // 2 - 1], fill=(220, 30, 30))
    d.rectangle([w // 2, 0, w - 1, h // 2 - 1], fill=(30, 200, 40))
    d.rectangle([0, h // 2, w // 2 - 1, h - 1], fill=(40, 40, 220))
    d.rectangle([w // 2, h // 2, w - 1, h - 1], fill=(240, 220, 40))
    out = io.BytesIO()
    im.convert(mode).save(out, "JPEG", quality=92, dpi=(dpi, dpi))
    return out.getvalue()


def image_brush_path(src, viewbox, viewport, area=None, extra="", path_extra=""):
    """A rectangle (the viewport, or `area`) filled with an ImageBrush of
    /Resources/src in absolute units."""
    x, y, w, h = area or viewport
    return (f'<Path Data="M {x},{y} l {w},0 0,{h} -{w},0 Z"{path_extra}>'
            f'<Path.Fill><ImageBrush ImageSource="/Resources/{src}" Viewbox="{",".join(map(str, viewbox))}" '
            f'ViewboxUnits="Absolute" Viewport="{",".join(map(str, viewport))}" ViewportUnits="Absolute"{extra}/>'
            '</Path.Fill></Path>')


def jpeg_package(pages, width, height, images):
    """One document of the given page bodies (width x height each) and the
    JPEG parts images (name -> bytes) under /Resources."""
    ns = XPS_NS
    page_refs = "".join(f'<PageContent Source="/Documents/1/Pages/{n}.fpage"/>' for n in range(1, len(pages) + 1))
    parts = [("[Content_Types].xml", content_types(False).replace(
                 "</Types>", '<Default Extension="jpg" ContentType="image/jpeg"/></Types>').encode()),
             ("_rels/.rels", root_rels(False).encode()),
             ("FixedDocumentSequence.fdseq",
              f'<FixedDocumentSequence xmlns="{ns}"><DocumentReference Source="/Documents/1/FixedDocument.fdoc"/>'
              "</FixedDocumentSequence>".encode()),
             ("Documents/1/FixedDocument.fdoc", f'<FixedDocument xmlns="{ns}">{page_refs}</FixedDocument>'.encode())]
    parts += [(f"Resources/{name}", data) for name, data in images]
    for n, body in enumerate(pages, 1):
        parts.append((f"Documents/1/Pages/{n}.fpage",
                      f'<FixedPage xmlns="{ns}" Width="{width}" Height="{height}" xml:lang="und">{body}</FixedPage>'.encode()))
    return parts


def jpeg_image_parts():
    """Two pages showing one colour JPEG whole and through a Viewbox inside it,
    and a grey JPEG; on page 2 tiled, flipped and half transparent."""
    brush = image_brush_path
    page1 = (brush("photo.jpg", (0, 0, 64, 48), (0, 0, 96, 72)) + brush("photo.jpg", (16, 8, 32, 24), (100, 0, 64, 48)) +
             brush("grey.jpg", (0, 0, 16, 16), (0, 76, 16, 16)))
    page2 = (brush("photo.jpg", (0, 0, 64, 48), (10, 10, 64, 48), (0, 0, 96, 96), ' TileMode="FlipXY"') +
             brush("photo.jpg", (8, 8, 24, 16), (100, 10, 36, 24), (96, 0, 96, 96), ' TileMode="Tile" Opacity="0.5"'))
    return jpeg_package([page1, page2], 192, 96,
                        [("photo.jpg", jpeg_bytes("RGB", (64, 48))), ("grey.jpg", jpeg_bytes("L", (16, 16)))])


def jpeg_scale_parts():
    """One page of JPEGs drawn smaller than, as large as and larger than their
    size, for decoding at the drawn scale (see jpeg_scaling_test.cpp)."""
    brush = image_brush_path
    body = (brush("big.jpg", (0, 0, 800, 600), (0, 0, 100, 75)) +
            brush("small.jpg", (0, 0, 64, 48), (120, 0, 64, 48)) +
            # 720 x 540 pixels at 72 dpi: 960 x 720 units
            brush("dpi72.jpg", (0, 0, 960, 720), (200, 0, 96, 72)) +
            # drawn small and, through a Viewbox, at its size: the larger use counts
            brush("twice.jpg", (0, 0, 400, 300), (0, 100, 40, 30)) +
            brush("twice.jpg", (0, 0, 100, 100), (60, 100, 100, 100)) +
            brush("rotated.jpg", (0, 0, 480, 360), (0, 0, 48, 36), path_extra=' RenderTransform="0,1,-1,0,260,100"') +
            brush("tiled.jpg", (0, 0, 560, 420), (300, 100, 56, 42), extra=' TileMode="Tile"'))
    return jpeg_package([body], 400, 220,
                        [("big.jpg", jpeg_bytes("RGB", (800, 600))),
                         ("small.jpg", jpeg_bytes("RGB", (64, 48))),
                         ("dpi72.jpg", jpeg_bytes("RGB", (720, 540), dpi=72)),
                         ("twice.jpg", jpeg_bytes("RGB", (400, 300))),
                         ("rotated.jpg", jpeg_bytes("L", (480, 360))),
                         ("tiled.jpg", jpeg_bytes("RGB", (560, 420)))])


def reskey_parts():
    ns = XPS_NS
    parts = [("[Content_Types].xml", content_types(False).encode()),
             ("_rels/.rels", root_rels(False).encode()),
             ("FixedDocumentSequence.fdseq",
              f'<FixedDocumentSequence xmlns="{ns}"><DocumentReference Source="/Documents/1/FixedDocument.fdoc"/>'
              "</FixedDocumentSequence>".encode())]
    fdoc = [f'<FixedDocument xmlns="{ns}">']
    for p, color in enumerate(["#FFFF0000", "#FF0000FF"], 1):
        fdoc.append(f'<PageContent Source="/Documents/1/Pages/{p}.fpage"/>')
        page = (f'<FixedPage xmlns="{ns}" xmlns:x="http://schemas.microsoft.com/xps/2005/06/resourcedictionary-key" '
                'Width="96" Height="96" xml:lang="und"><FixedPage.Resources><ResourceDictionary>'
                f'<SolidColorBrush x:Key="B0" Color="{color}"/></ResourceDictionary></FixedPage.Resources>'
                '<Path Data="M 0,0 L 96,0 96,96 0,96 Z" Fill="{StaticResource B0}"/></FixedPage>')
        parts.append((f"Documents/1/Pages/{p}.fpage", page.encode()))
    fdoc.append("</FixedDocument>")
    parts.append(("Documents/1/FixedDocument.fdoc", "".join(fdoc).encode()))
    return parts


def single_page(page, extra_types="", extra_parts=()):
    ns = XPS_NS
    types = content_types(False).replace("</Types>", extra_types + "</Types>")
    return [("[Content_Types].xml", types.encode()),
            ("_rels/.rels", root_rels(False).encode()),
            ("FixedDocumentSequence.fdseq",
             f'<FixedDocumentSequence xmlns="{ns}"><DocumentReference Source="/Documents/1/FixedDocument.fdoc"/>'
             "</FixedDocumentSequence>".encode()),
            ("Documents/1/FixedDocument.fdoc",
             f'<FixedDocument xmlns="{ns}"><PageContent Source="/Documents/1/Pages/1.fpage"/></FixedDocument>'.encode()),
            ("Documents/1/Pages/1.fpage",
             (f'<FixedPage xmlns="{ns}" xmlns:x="http://schemas.microsoft.com/xps/2005/06/resourcedictionary-key" '
              f'Width="240" Height="240" xml:lang="und">{page}</FixedPage>').encode())] + list(extra_parts)


def quadrant_pixels(size):
    """RGB rows: red, green, blue and black quadrants."""
    rows = []
    for y in range(size):
        row = b""
        for x in range(size):
            q = (2 if y >= size // 2 else 0) + (1 if x >= size // 2 else 0)
            row += [b"\xff\x00\x00", b"\x00\xa0\x00", b"\x00\x00\xff", b"\x00\x00\x00"][q]
        rows.append(row)
    return rows


def tiff(size):
    """A baseline RGB TIFF, uncompressed, one strip, 96 dpi."""
    pixels = b"".join(quadrant_pixels(size))
    entries = [(256, 3, 1, size), (257, 3, 1, size), (258, 3, 3, None), (259, 3, 1, 1), (262, 3, 1, 2),
               (273, 4, 1, None), (277, 3, 1, 3), (278, 3, 1, size), (279, 4, 1, len(pixels)),
               (282, 5, 1, None), (283, 5, 1, None), (296, 3, 1, 2)]
    ifd_size = 2 + 12 * len(entries) + 4
    extra_at = 8 + ifd_size
    bits_at, xres_at, yres_at = extra_at, extra_at + 6, extra_at + 14
    data_at = extra_at + 22
    out = b"II*\x00" + struct.pack("<I", 8) + struct.pack("<H", len(entries))
    for tag, kind, count, value in entries:
        if tag == 258:
            value = bits_at
        elif tag == 273:
            value = data_at
        elif tag == 282:
            value = xres_at
        elif tag == 283:
            value = yres_at
        packed = struct.pack("<H", value) + b"\x00\x00" if kind == 3 and count == 1 else struct.pack("<I", value)
        out += struct.pack("<HHI", tag, kind, count) + packed
    out += struct.pack("<I", 0)
    out += struct.pack("<HHH", 8, 8, 8) + struct.pack("<II", 96, 1) + struct.pack("<II", 96, 1)
    return out + pixels


def staticvisual_parts():
    # Sizes in whole pixels at 40 dpi (12 units = 5 pixels), so that readers
    # that snap brush tiles to pixels agree.
    page = (
        "<FixedPage.Resources><ResourceDictionary>"
        '<PathGeometry x:Key="g1" Figures="M 24,24 L 168,24 168,168 24,168 Z"/>'
        '<VisualBrush x:Key="b37" Viewbox="0,0,24,24" ViewboxUnits="Absolute" Viewport="24,24,48,48" '
        'ViewportUnits="Absolute" TileMode="Tile"><VisualBrush.Visual><Canvas>'
        '<Path Data="M 0,0 L 12,0 12,12 0,12 Z" Fill="#FFCC0000"/>'
        '<Path Data="M 12,12 L 24,12 24,24 12,24 Z" Fill="#FF0000CC"/>'
        "</Canvas></VisualBrush.Visual></VisualBrush>"
        "</ResourceDictionary></FixedPage.Resources>"
        '<Path Data="{StaticResource g1}" Fill="{StaticResource b37}"/>'
        '<Path RenderTransform="1,0,0,1,180,180" Fill="#FF008000" '
        'Data="F 1 M 0,-50 L 29,40 -47,-15 47,-15 -29,40 Z M -40,0 A 40,40 0 1 1 40,0 A 40,40 0 1 1 -40,0 Z"/>'
    )
    return single_page(page)


def ccbitmap_parts():
    page = ('<Path Data="M 24,24 L 216,24 216,216 24,216 Z"><Path.Fill>'
            '<ImageBrush ImageSource="{ColorConvertedBitmap /Resources/image.tif /Resources/profile.icc}" '
            'Viewbox="0,0,64,64" ViewboxUnits="Absolute" Viewport="24,24,192,192" ViewportUnits="Absolute"/>'
            "</Path.Fill></Path>")
    return single_page(page, '<Default Extension="tif" ContentType="image/tiff"/>'
                       '<Default Extension="icc" ContentType="application/vnd.ms-color.iccprofile"/>',
                       [("Resources/image.tif", tiff(64)), ("Resources/profile.icc", b"\x00" * 128)])


def oversize_parts():
    rows = b"".join(b"\x00" + r for r in quadrant_pixels(64))
    page = ('<Path Data="M 0,0 L 240,0 240,240 0,240 Z"><Path.Fill>'
            '<ImageBrush ImageSource="/Resources/image.png" TileMode="None" '
            'Viewbox="0,0,128,128" ViewboxUnits="Absolute" Viewport="24,24,192,192" ViewportUnits="Absolute"/>'
            "</Path.Fill></Path>")
    return single_page(page, '<Default Extension="png" ContentType="image/png"/>',
                       [("Resources/image.png", png(64, 64, rows))])


def strokes_parts():
    page = "".join(f'<Path Data="M 12,{12 + 3 * i} L 228,{12 + 3 * i}" Stroke="#FF000000" StrokeThickness="0.16"/>'
                   for i in range(20))
    page += ('<Canvas RenderTransform="0.25,0,0,0.25,12,80">'
             + "".join(f'<Path Data="M {24 * i},0 L {24 * i},200" Stroke="#FF0000CC" StrokeThickness="0.5"/>'
                       for i in range(36))
             + "</Canvas>")
    for i, (width, dashes, offset) in enumerate([(2, "4 2", "0"), (4, "1 1", "0.5"), (0.5, "20 10", "3"),
                                                 (1.5, "3 1 1 1", "0")]):
        page += (f'<Path Data="M 12,{150 + 20 * i} L 228,{150 + 20 * i}" Stroke="#FFCC0000" '
                 f'StrokeThickness="{width}" StrokeDashArray="{dashes}" StrokeDashOffset="{offset}"/>')
    return single_page(page)


def viewbox_parts():
    visual = ('<VisualBrush.Visual><Canvas><Path Data="M 100,100 L 200,100 200,200 100,200 Z" Fill="#FFCC0000"/>'
              '<Path Data="M 200,200 L 300,200 300,300 200,300 Z" Fill="#FF0000CC"/></Canvas></VisualBrush.Visual>')
    page = ('<Path Data="M 24,24 L 120,24 120,120 24,120 Z"><Path.Fill>'
            '<VisualBrush Viewbox="100,100,200,200" ViewboxUnits="Absolute" Viewport="24,24,96,96" '
            f'ViewportUnits="Absolute">{visual}</VisualBrush></Path.Fill></Path>'
            '<Path Data="M 120,120 L 216,120 216,216 120,216 Z"><Path.Fill>'
            '<VisualBrush Viewbox="150,150,200,200" ViewboxUnits="Absolute" Viewport="120,120,48,48" '
            f'ViewportUnits="Absolute" TileMode="Tile">{visual}</VisualBrush></Path.Fill></Path>'
            # An opacity mask whose visual has an opacity mask of its own.
            '<Path Data="M 120,24 L 216,24 216,96 120,96 Z" Fill="#FF0000CC"><Path.OpacityMask>'
            '<VisualBrush Viewbox="100,100,200,200" Viewport="120,24,48,48" TileMode="Tile" ViewboxUnits="Absolute" '
            'ViewportUnits="Absolute"><VisualBrush.Visual><Path Data="M 100,100 L 300,100 300,300 100,300 Z" '
            'Fill="#FF008000"><Path.OpacityMask><VisualBrush Viewbox="0,0,50,50" Viewport="0,0,50,50" '
            'TileMode="Tile" ViewboxUnits="Absolute" ViewportUnits="Absolute"><VisualBrush.Visual>'
            '<Path Data="M 0,0 L 25,0 25,25 0,25 Z" Fill="#FF000000"/></VisualBrush.Visual></VisualBrush>'
            "</Path.OpacityMask></Path></VisualBrush.Visual></VisualBrush></Path.OpacityMask></Path>")
    return single_page(page)


def geometry_parts(spelled=False):
    """Path markup in its several forms: geometry transforms, figures left
    unfilled, a canvas clip under its transform, numbers across lines,
    dashed strokes of default and zero width, and brushes from remote
    dictionaries named relative and absolute.  `spelled` writes the same
    page otherwise: lines after a move without their L (implicit lines, which
    the reference reader does not draw), and a dictionary named with spaces
    around it and a fragment (which names no part, and which the reference
    reader does not find)."""
    dictionary = (f'<ResourceDictionary xmlns="{XPS_NS}" '
                  'xmlns:x="http://schemas.microsoft.com/xps/2005/06/resourcedictionary-key">'
                  '<SolidColorBrush x:Key="green" Color="#FF008000"/></ResourceDictionary>')
    canvas = ('<Canvas><Canvas.Resources><ResourceDictionary Source="{0}"/></Canvas.Resources>'
              '<Path Data="M {1},200 L {2},200 {2},224 {1},224 Z" Fill="{{StaticResource green}}"/></Canvas>')
    page = (
        '<Path Fill="#FF0000CC"><Path.Data><PathGeometry FillRule="NonZero" Transform="2,0,0,2,12,12" '
        'Figures="M 0,0 L 24,0 24,24 Z"/></Path.Data></Path>'
        '<Path Fill="#FF00CC00" Stroke="#FFCC0000" StrokeThickness="3"><Path.Data><PathGeometry>'
        '<PathFigure StartPoint="72,12" IsClosed="true"><PolyLineSegment Points="120,12 120,60"/></PathFigure>'
        '<PathFigure StartPoint="132,12" IsFilled="false"><PolyLineSegment Points="180,60 228,12"/></PathFigure>'
        "</PathGeometry></Path.Data></Path>"
        '<Canvas Clip="M 0,0 L 48,0 48,48 Z"><Canvas.RenderTransform><MatrixTransform Matrix="1,0,0,1,12,84"/>'
        '</Canvas.RenderTransform><Path Data="M 0,0 L 60,0 60,60 0,60 Z" Fill="#FF000000"/></Canvas>'
        + ('<Path Data="F1 M 84,84 132,84 132,132" Fill="#FFCC00CC"/>' if spelled
           else '<Path Data="F1 M 84,84 L 132,84 132,132" Fill="#FFCC00CC"/>')
        + '<Path Data="M 144,84 L 1.92e2,84\n 192,1.32E2 Z" Fill="#FF00CCCC"/>'
        '<Path Data="M 12,156 L 228,156" Stroke="#FF000000" StrokeDashArray="3 1"/>'
        '<Path Data="M 12,170 L 228,170" Stroke="#FF000000" StrokeThickness="0" StrokeDashArray="3 1" '
        'StrokeDashOffset="1"/>'
        '<Path Data="M 12,180 L 228,180" Stroke="#FF000000" StrokeThickness="4" StrokeDashArray=" 4 2" '
        'StrokeDashOffset="1"/>'
        + canvas.format("../Resources/a.dict", 12, 72)
        + canvas.format("/Documents/1/Resources/a.dict", 84, 144)
        + canvas.format(" ../Resources/./a.dict#keys " if spelled else "../Resources/./a.dict", 156, 216))
    return single_page(page, '<Default Extension="dict" ContentType="application/vnd.ms-package.xps-resourcedictionary+xml"/>',
                       [("Documents/1/Resources/a.dict", dictionary.encode())])


def repeated_parts(count=5000, layers=400):
    ns = XPS_NS
    layer = ('<Canvas Opacity="0.9"><Path Data="M 0,0 L 192,0 192,192 0,192 Z" Fill="#FF3366CC"/>'
             '<Path Data="M 20,20 C 180,0 0,180 172,172 Z" Fill="#80CC3300"/></Canvas>')
    page = (f'<FixedPage xmlns="{ns}" Width="192" Height="192" xml:lang="und">' + layer * layers + "</FixedPage>")
    refs = '<PageContent Source="/Documents/1/Pages/1.fpage"/>' * count
    return [("[Content_Types].xml", content_types(False).encode()),
            ("_rels/.rels", root_rels(False).encode()),
            ("FixedDocumentSequence.fdseq",
             f'<FixedDocumentSequence xmlns="{ns}"><DocumentReference Source="/Documents/1/FixedDocument.fdoc"/>'
             "</FixedDocumentSequence>".encode()),
            ("Documents/1/FixedDocument.fdoc", f'<FixedDocument xmlns="{ns}">{refs}</FixedDocument>'.encode()),
            ("Documents/1/Pages/1.fpage", page.encode())]


def transformed_tiles_parts(transforms):
    """Three paths filled with tiled ImageBrushes of a 16 x 16 PNG of four
    quadrants: under the path transforms transforms[0] (Tile) and
    transforms[1] (FlipXY, its viewport away from the origin), and one
    along the axes whose brush has the transform transforms[2]."""
    rows = b"".join(b"\x00" + r for r in quadrant_pixels(16))

    def brush(mode, viewport, extra=""):
        return (f'<ImageBrush ImageSource="/Resources/image.png" TileMode="{mode}"{extra} Viewbox="0,0,16,16" '
                f'ViewboxUnits="Absolute" Viewport="{viewport}" ViewportUnits="Absolute"/>')
    page = (f'<Path Data="M 10,10 L 120,10 120,70 10,70 Z" RenderTransform="{transforms[0]}"><Path.Fill>'
            + brush("Tile", "0,0,24,24") + "</Path.Fill></Path>"
            f'<Path Data="M 10,10 L 110,10 110,70 10,70 Z" RenderTransform="{transforms[1]}"><Path.Fill>'
            + brush("FlipXY", "3,5,20,14") + "</Path.Fill></Path>"
            '<Path Data="M 160,130 L 232,130 232,232 160,232 Z"><Path.Fill>'
            + brush("Tile", "0,0,16,16", f' Transform="{transforms[2]}"') + "</Path.Fill></Path>")
    return single_page(page, '<Default Extension="png" ContentType="image/png"/>',
                       [("Resources/image.png", png(16, 16, rows))])


def long_path_parts(kind):
    if kind == "roundpath":
        data = "M 10,10 L " + "200,230 10,10 " * 100000
        page = f'<Path Data="{data}" Stroke="#FF0000FF" StrokeThickness="40" StrokeLineJoin="Round"/>'
    else:
        data = "M 10,10 " + "C 1000000,10 -1000000,200 10,200 C 1000000,200 -1000000,10 10,10 " * 500
        page = f'<Path Data="{data}" Fill="#FF0000FF"/>'
    return single_page(page)


def huge_path_parts(kind, font):
    fill = 'Fill="#FF0000FF"'
    data = {
        "longdata": lambda: "M 0,0 L " + "1,1 2,1 " * 5000000,
        "longmoves": lambda: "M 1,1 M 2,1 " * 5000000,
        "longclosed": lambda: "M 1,1 L 2,2 Z " * 5000000,
        "longarcs": lambda: "M 10,10 " + "a 5,5 0 1 1 0,1 " * 3000000,
    }
    if kind in data:
        return single_page(f'<Path Data="{data[kind]()}" {fill}/>')
    if kind == "longglyphs":
        name = f"Resources/{str(FONT_GUID).upper()}.odttf"
        page = (f'<Glyphs FontUri="/{name}" FontRenderingEmSize="12" OriginX="10" OriginY="20" '
                f'Indices="{"36;" * 10000000}" Fill="#FF000000"/>')
        return single_page(page, extra_parts=[(name, obfuscate(font, FONT_GUID))])
    segment = {
        "longpolyline": '<PolyLineSegment Points="' + "1,1 2,1 " * 5000000 + '"/>',
        "longbezier": '<PolyBezierSegment Points="' + "1,1 2,1 3,3 " * 5000000 + '"/>',
    }.get(kind, "")
    figures = ' Figures="' + "M 1,1 L 2,2 Z " * 5000000 + '"' if kind == "longfigures" else ""
    return single_page(f'<Path {fill}><Path.Data><PathGeometry{figures}>'
                       f'<PathFigure StartPoint="0,0">{segment}</PathFigure>'
                       '</PathGeometry></Path.Data></Path>')


def strike_font():
    """DejaVu Sans with bitmap strikes of solid boxes, or None."""
    path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
    if not os.path.isfile(path):
        return None
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import strike_font as sf
    with open(path, "rb") as f:
        return sf.add_strikes(f.read())


def strikes_parts(font):
    name = f"Resources/{str(FONT_GUID).upper()}.odttf"
    lines = []
    for i, px in enumerate(range(9, 15)):
        # FontRenderingEmSize is in 1/96 inch: px pixels at 72 dpi.
        size = px * 96 / 72
        lines.append(f'<Glyphs FontUri="/{name}" FontRenderingEmSize="{size:.4f}" OriginX="8" '
                     f'OriginY="{24 + 30 * i}" UnicodeString="The quick brown fox jumps over" Fill="#FF000000"/>')
    parts = single_page("".join(lines), extra_parts=[(name, obfuscate(font, FONT_GUID))])
    return [(n, d.replace(b'Width="240" Height="240"', b'Width="320" Height="200"') if n.endswith(".fpage") else d)
            for n, d in parts]


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    kind, out = sys.argv[1], sys.argv[2]
    needs_font = kind in ("basic", "streamed", "interleaved", "openxps", "many", "longglyphs")
    font = find_font() if needs_font else None
    if needs_font and font is None:
        print("no usable system font", file=sys.stderr)
        return 77
    if kind in ("strikefont", "strikes"):
        font = strike_font()
        if font is None:
            print("no DejaVu Sans on this machine", file=sys.stderr)
            return 77
    if kind == "basic":
        write_zip(basic_parts(font=font), out)
    elif kind == "plain":
        write_zip(basic_parts(texts=False), out)
    elif kind == "streamed":
        write_zip(basic_parts(font=font), out, streamed=True)
    elif kind == "interleaved":
        write_zip(interleave(basic_parts(font=font)), out, streamed=True)
    elif kind == "openxps":
        write_zip(basic_parts(openxps=True, font=font), out)
    elif kind == "many":
        write_zip(many_parts(font), out)
    elif kind == "hugeimage":
        write_zip(image_parts(60000, 60000), out)
    elif kind in ("jpeghang", "jpegcrash"):
        length = b"\xff\xff" if kind == "jpeghang" else b"\x00\x10"
        write_zip(image_parts(1, 1, jpeg=b"\xff\xd8\xff\xe0" + length + b"JFIF\x00\x01\x01\x00"), out)
    elif kind == "jpegimages":
        write_zip(jpeg_image_parts(), out)
    elif kind == "jpegscale":
        write_zip(jpeg_scale_parts(), out)
    elif kind == "reskeys":
        write_zip(reskey_parts(), out)
    elif kind == "staticvisual":
        write_zip(staticvisual_parts(), out)
    elif kind == "ccbitmap":
        write_zip(ccbitmap_parts(), out)
    elif kind == "oversize":
        write_zip(oversize_parts(), out)
    elif kind == "strokes":
        write_zip(strokes_parts(), out)
    elif kind == "viewbox":
        write_zip(viewbox_parts(), out)
    elif kind == "geometry":
        write_zip(geometry_parts(), out)
    elif kind == "geometryspelled":
        write_zip(geometry_parts(spelled=True), out)
    elif kind == "repeated":
        write_zip(repeated_parts(), out)
    elif kind == "pagerun":
        write_zip(repeated_parts(layers=1), out)
    elif kind == "rotatedtiles":
        write_zip(transformed_tiles_parts(["0.866025,0.5,-0.5,0.866025,60,0", "0.866025,0.5,-0.5,0.866025,40,110",
                                           "0.866025,0.5,-0.5,0.866025,0,0"]), out)
    elif kind == "skewedtiles":
        write_zip(transformed_tiles_parts(["1,0.25,0.4,1,8,8", "1,-0.2,0.5,1,0,150", "1,0.3,-0.4,1,0,0"]), out)
    elif kind == "bigjpeg":
        from PIL import Image
        data = io.BytesIO()
        Image.new("L", (16000, 16000), 120).save(data, "JPEG", quality=50, progressive=True)
        body = image_brush_path("big.jpg", (0, 0, 16000, 16000), (10, 10, 96, 96))
        write_zip(jpeg_package([body], 240, 240, [("big.jpg", data.getvalue())]), out)
    elif kind in ("roundpath", "curlypath"):
        write_zip(long_path_parts(kind), out)
    elif kind.startswith("long"):
        write_zip(huge_path_parts(kind, font), out)
    elif kind == "strikefont":
        with open(out, "wb") as f:
            f.write(font)
    elif kind == "strikes":
        write_zip(strikes_parts(font), out)
    elif kind == "absurd":
        write_zip(basic_parts(absurd=True), out)
    elif kind == "notxps":
        write_zip([("hello.txt", b"not a package\n"), ("data/readme.md", b"# nothing\n")], out)
    elif kind == "badcrc":
        write_zip(basic_parts(texts=False), out)
        damage_crc(out, "Documents/1/Pages/1.fpage")
    elif kind in ("unusedcrc", "unusedjpeg"):
        image = b"\xff\xd8\xff\xe0\x7f\xf0JFIF" if kind == "unusedjpeg" else png(4, 4, b"\0" * 52)
        write_zip(basic_parts(texts=False) + [("Resources/unused.img", image)], out)
        if kind == "unusedcrc":
            damage_crc(out, "Resources/unused.img")
    elif kind == "truncated":
        write_zip(basic_parts(texts=False), out)
        with open(out, "rb") as f:
            data = f.read()
        with open(out, "wb") as f:
            f.write(data[: len(data) // 2])
    else:
        print(f"unknown kind {kind}", file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
