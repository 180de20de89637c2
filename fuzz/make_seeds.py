#!/usr/bin/python3
"""Makes the seed folders of the fuzz targets.

usage: make_seeds.py SOURCE_DIR SHARED_DIR OUTPUT_DIR

OUTPUT_DIR/<target>/ receives, for every target: the small seeds kept in
fuzz/seeds/<target>/ (linked), files of the shared corpus (linked, when the
corpus is there; skipped with a note otherwise) and files made here (images
by the writer tests' fixture script, PDF files, metrics files, fonts, ZIP
packages).  Whatever a missing tool or module prevents is skipped with a
note; the folders are always made.
"""

import io
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

TARGETS = [
    "fuzz_scanner", "fuzz_image_tiff", "fuzz_image_png", "fuzz_image_gif", "fuzz_image_jpeg", "fuzz_afm", "fuzz_pfm",
    "fuzz_sfnt", "fuzz_type1", "fuzz_zip_package", "fuzz_xps_page", "fuzz_profile", "fuzz_page_range",
    "fuzz_stamp_macros", "fuzz_export_stamp", "fuzz_export_text", "fuzz_export_ps", "fuzz_export_extract",
]
EXPORTS = ["fuzz_export_stamp", "fuzz_export_text", "fuzz_export_ps", "fuzz_export_extract"]

# Corpus files larger than these are left out: they slow every run down and
# add little that the smaller files lack.
MAX_PDF = 128 * 1024
MAX_XPS = 300 * 1024
MAX_FPAGE = 64 * 1024
MAX_FONT = 100 * 1024


def note(text):
    print("make_seeds: " + text, file=sys.stderr)


class Seeds:
    def __init__(self, out):
        self.out = out

    def folder(self, target):
        path = os.path.join(self.out, target)
        os.makedirs(path, exist_ok=True)
        return path

    def write(self, target, name, data):
        if isinstance(data, str):
            data = data.encode("latin-1")
        with open(os.path.join(self.folder(target), name), "wb") as f:
            f.write(data)

    def link(self, target, path, prefix=""):
        name = prefix + os.path.basename(path)
        link = os.path.join(self.folder(target), name)
        if not os.path.lexists(link):
            os.symlink(os.path.abspath(path), link)


# ---- PDF files ------------------------------------------------------------------------------------------------------

def pdf_file(objects, trailer_extra="", header="%PDF-1.4\n%\xe2\xe3\xcf\xd3\n", prior=None):
    """A PDF of numbered object bodies with a classic cross-reference table;
    with prior (bytes, startxref, size) an incremental update of that file."""
    out = bytearray(prior[0] if prior else header.encode("latin-1"))
    offsets = {}
    for number, body in objects:
        offsets[number] = len(out)
        if isinstance(body, str):
            body = body.encode("latin-1")
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    size = max(list(offsets) + [prior[2] - 1 if prior else 0]) + 1
    xref = len(out)
    out += b"xref\n"
    if prior:
        for number in sorted(offsets):
            out += b"%d 1\n%010d 00000 n \n" % (number, offsets[number])
    else:
        out += b"0 %d\n0000000000 65535 f \n" % size
        for number in range(1, size):
            out += b"%010d 00000 n \n" % offsets[number] if number in offsets else b"0000000000 00000 f \n"
    prev = " /Prev %d" % prior[1] if prior else ""
    out += ("trailer\n<< /Size %d /Root 1 0 R%s %s>>\nstartxref\n%d\n%%%%EOF\n" % (size, prev, trailer_extra, xref)).encode(
        "latin-1")
    return bytes(out), xref, size


def stream(dictionary, data):
    if isinstance(data, str):
        data = data.encode("latin-1")
    return ("<< %s /Length %d >>\nstream\n" % (dictionary, len(data))).encode("latin-1") + data + b"\nendstream"


def make_pdfs(seeds):
    content = "BT /F1 24 Tf 72 700 Td (Hello \\(world\\) endobj) Tj ET 0 0 1 rg 72 72 100 100 re f"
    base = [
        (1, "<< /Type /Catalog /Pages 2 0 R /Outlines 9 0 R >>"),
        (2, "<< /Type /Pages /Kids [3 0 R 8 0 R] /Count 2 >>"),
        (3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> "
            "/ProcSet 6 0 R >> /Contents 5 0 R /Annots [7 0 R] >>"),
        (4, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"),
        (5, stream("", content)),
        (6, "[/PDF /Text]"),
        (7, "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Contents (a note with <</Font>> inside) >>"),
        (8, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 842 595] /Rotate 90 /Resources 10 0 R "
            "/Contents [5 0 R 11 0 R] >>"),
        (9, "<< /Type /Outlines /Count 0 >>"),
        (10, "<< /ProcSet [/PDF /ImageB] /XObject << /Im1 12 0 R >> /Font << /F1 4 0 R >> >>"),
        (11, stream("/Filter /FlateDecode", zlib.compress(b"q 10 0 0 10 100 100 cm /Im1 Do Q"))),
        (12, stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8",
                    b"\x00\xff\xff\x00")),
    ]
    info = [(13, "<< /Title (Seed \\344 title) /Author <FEFF00410042> /Producer (make_seeds) >>")]
    plain, xref, size = pdf_file(base + info, "/Info 13 0 R /ID [<0123456789ABCDEF0123456789ABCDEF> "
                                               "<0123456789ABCDEF0123456789ABCDEF>]")
    update, _, _ = pdf_file([(3, base[2][1].replace("/Annots [7 0 R]", "")), (14, stream("", "0 1 0 rg 0 0 50 50 re f"))],
                            prior=(plain, xref, size))
    broken = plain.replace(b"/Count 2", b"/Count 5")
    # Every inner node of this page tree names the next one twice: looking
    # for page 1 walks 2^40 paths unless the reading is cut.
    tree_loop, _, _ = pdf_file([(1, "<< /Type /Catalog /Pages 2 0 R >>")] +
                               [(2 + k, "<< /Type /Pages /Count 1 /Kids [%d 0 R %d 0 R] >>" % (3 + k, 3 + k))
                                for k in range(40)] +
                               [(42, "<< /Type /Pages /Count 0 /Kids [] >>")])
    # The section startxref names is a stream that could be an object stream
    # (/N, /First) and no trailer is anywhere: Poppler rebuilds the
    # cross-reference, frees it, and reads the stream again for another.
    rebuilt = b"%PDF-1.5\n1 0 obj<</N 1/First 0/Length 0>>stream\n\nendstream\nendobj\nstartxref\n9\n%%EOF"
    # Mesh shadings, which the PostScript export splits into pieces itself:
    # two triangles of a free-form mesh and one Coons patch, each corner of
    # its own colour.
    triangles = bytes([0, 0x10, 0x10, 0xFF, 0, 0, 0, 0x80, 0xF0, 0, 0xFF, 0, 0, 0xF0, 0x10, 0, 0, 0xFF,
                       1, 0xF0, 0xF0, 0xFF, 0xFF, 0])
    patch = bytes([0]) + bytes([0x10, 0x10, 0x10, 0x40, 0x10, 0xB0, 0x10, 0xF0, 0x40, 0xF0, 0xB0, 0xF0,
                                0xF0, 0xF0, 0xF0, 0xB0, 0xF0, 0x40, 0xF0, 0x10, 0xB0, 0x10, 0x40, 0x10]) + \
        bytes([0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0])
    meshes = []
    for shading_type, data in ((4, triangles), (6, patch)):
        shading = stream("/ShadingType %d /ColorSpace /DeviceRGB /BitsPerCoordinate 8 /BitsPerComponent 8 "
                         "/BitsPerFlag 8 /Decode [0 100 0 100 0 1 0 1 0 1]" % shading_type, data)
        mesh, _, _ = pdf_file([
            (1, "<< /Type /Catalog /Pages 2 0 R >>"),
            (2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
            (3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << /Shading << /Sh 5 0 R >> "
                "/ExtGState << /Half << /ca 0.5 >> >> >> /Contents 4 0 R >>"),
            (4, stream("", "/Sh sh q /Half gs 0.5 0 0 0.5 0 0 cm /Sh sh Q")),
            (5, shading),
        ])
        meshes.append(("mesh-type%d.pdf" % shading_type, mesh))
    pages = meshes + [
        ("rebuilt-xref.pdf", rebuilt),
        ("page-tree-loop.pdf", tree_loop),
        ("plain.pdf", plain),
        ("update.pdf", update),
        ("count-beyond-kids.pdf", broken),
        ("no-xref.pdf", plain[:plain.rfind(b"xref")]),
    ]
    for name, data in pages:
        for target in EXPORTS + ["fuzz_scanner"]:
            seeds.write(target, name, data)
    try:
        import pikepdf
    except ImportError:
        note("pikepdf is missing: no object-stream or encrypted PDF seeds")
        return
    with tempfile.TemporaryDirectory() as tmp:
        source = os.path.join(tmp, "plain.pdf")
        with open(source, "wb") as f:
            f.write(plain)
        variants = {
            "objstm.pdf": dict(object_stream_mode=pikepdf.ObjectStreamMode.generate),
            "rc4.pdf": dict(encryption=pikepdf.Encryption(owner="owner", user="", R=3, aes=False, metadata=False)),
            "aes128.pdf": dict(encryption=pikepdf.Encryption(owner="owner", user="user", R=4, aes=True)),
            "aes256.pdf": dict(encryption=pikepdf.Encryption(owner="owner", user="", R=6)),
        }
        for name, options in variants.items():
            target = os.path.join(tmp, name)
            with pikepdf.open(source) as pdf:
                pdf.save(target, **options)
            with open(target, "rb") as f:
                data = f.read()
            for t in EXPORTS + ["fuzz_scanner"]:
                seeds.write(t, name, data)


# ---- metrics and font files -----------------------------------------------------------------------------------------

def pfm_file(first=32, last=255, name=b"SeedFont-Regular", charset=0, pitch=0x21, version=0x0100):
    d = bytearray(210)
    struct.pack_into("<H", d, 0, version)
    struct.pack_into("<H", d, 74, 718)
    struct.pack_into("<H", d, 83, 400)
    d[85] = charset
    d[90] = pitch
    struct.pack_into("<H", d, 93, 1000)
    d[95], d[96] = first, last
    struct.pack_into("<H", d, 147, 52)
    for at, value in ((161, 718), (163, 523), (167, 207), (169, 0), (179, 100), (181, 50)):
        struct.pack_into("<h", d, at, value)
    d[199:209] = b"PostScript"
    d += b"Seed Face\0"
    extents = len(d)
    for code in range(first, last + 1):
        d += struct.pack("<H", 300 + code * 3)
    driver = len(d)
    d += name + b"\0"
    struct.pack_into("<I", d, 123, extents)
    struct.pack_into("<I", d, 139, driver)
    struct.pack_into("<I", d, 2, len(d))
    return bytes(d)


SHORT_AFM = """StartFontMetrics 4.1
Comment a short seed
FontName SeedFont
FullName Seed Font
FamilyName Seed
Weight Bold
ItalicAngle -12
IsFixedPitch false
FontBBox -100 -200 1000 900
UnderlinePosition -100
UnderlineThickness 50
EncodingScheme FontSpecific
CapHeight 700
XHeight 500
Ascender 750
Descender -250
StdHW 70
StdVW 90
StartCharMetrics 5
C 32 ; WX 250 ; N space ; B 0 0 0 0 ;
C 65 ; WX 700 ; N A ; B 0 0 690 700 ;
C 86 ; WX 650 ; N V ; B 0 0 650 700 ;
C 102 ; WX 300 ; N f ; B 0 0 300 700 ; L i fi ; L l fl ;
C -1 ; W0X 500 ; N eacute ; B 0 0 480 720 ;
EndCharMetrics
StartKernData
StartKernPairs 2
KPX A V -80
KPX V A -70
EndKernPairs
EndKernData
StartComposites 1
CC Aacute 2 ; PCC A 0 0 ; PCC acute 194 214 ;
EndComposites
EndFontMetrics
"""


def make_metrics(seeds, source):
    afm_dir = os.path.join(source, "tests/writer/fixtures/afm")
    for name in ("Times-Roman.afm", "Courier.afm", "Symbol.afm", "ZapfDingbats.afm"):
        path = os.path.join(afm_dir, name)
        if os.path.exists(path):
            seeds.link("fuzz_afm", path)
    seeds.write("fuzz_afm", "short.afm", SHORT_AFM)
    seeds.write("fuzz_pfm", "latin.pfm", pfm_file())
    seeds.write("fuzz_pfm", "symbol.pfm", pfm_file(first=32, last=126, charset=2, pitch=0x50))
    seeds.write("fuzz_pfm", "short-range.pfm", pfm_file(first=65, last=70, name=b"Seed-Bold"))


def split_t1(data):
    """Clear text, binary portion and trailer of a Type 1 program in its
    raw form (clear text, eexec-encrypted bytes, zeros and cleartomark)."""
    eexec = data.find(b"currentfile eexec")
    if eexec < 0:
        return None
    start = eexec + len(b"currentfile eexec")
    while start < len(data) and data[start] in b"\r\n":
        start += 1
    mark = data.rfind(b"cleartomark")
    if mark < 0:
        return None
    end = mark
    while end > start and data[end - 1] in b"0\r\n \t":
        end -= 1
    return data[:start], data[start:end], data[end:]


def pfb(clear, binary, trailer):
    out = bytearray()
    for kind, part in ((1, clear), (2, binary), (1, trailer)):
        out += bytes([0x80, kind]) + struct.pack("<I", len(part)) + part
    return bytes(out + b"\x80\x03")


def pfa(clear, binary, trailer):
    hexed = binary.hex()
    lines = "\n".join(hexed[i:i + 64] for i in range(0, len(hexed), 64)).encode("ascii")
    return clear + lines + b"\n" + trailer


def make_type1(seeds):
    clear = (b"%!PS-AdobeFont-1.0: FuzzType1 001.000\n/FontName /FuzzType1 def\n/PaintType 0 def\n"
             b"/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n/Encoding StandardEncoding def\n"
             b"currentfile eexec\n")
    binary = bytes((i * 73 + 11) & 0xFF for i in range(96))
    trailer = b"\n" + (b"0" * 64 + b"\n") * 8 + b"cleartomark\n"
    seeds.write("fuzz_type1", "tiny.pfb", pfb(clear, binary, trailer))
    seeds.write("fuzz_type1", "tiny.pfa", pfa(clear, binary, trailer))
    seeds.write("fuzz_type1", "split-binary.pfb", pfb(clear, binary[:40], b"")[:-2] + b"\x80\x02" +
                struct.pack("<I", 56) + binary[40:] + b"\x80\x01" + struct.pack("<I", len(trailer)) + trailer + b"\x80\x03")
    path = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1"
    if os.path.exists(path):
        with open(path, "rb") as f:
            parts = split_t1(f.read())
        if parts:
            seeds.write("fuzz_type1", "nimbus.pfb", pfb(*parts))
            seeds.write("fuzz_type1", "nimbus.pfa", pfa(*parts))
    else:
        note("no URW Type 1 fonts: only the small Type 1 seeds")


def make_sfnt(seeds, source):
    try:
        from fontTools import subset
        from fontTools.fontBuilder import FontBuilder
        from fontTools.pens.t2CharStringPen import T2CharStringPen
        from fontTools.pens.ttGlyphPen import TTGlyphPen
    except ImportError:
        note("fontTools is missing: no TrueType or OpenType seeds")
        return
    import logging
    logging.getLogger("fontTools").setLevel(logging.ERROR)
    text = "The quick brown fox jumps over the lazy dog 0123456789 fi fl AV Wa \u00c0\u00e9\u00f1\u00fc\u20ac\u2022\u00a9"
    for path in ("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                 "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf",
                 "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf"):
        if not os.path.exists(path):
            continue
        options = subset.Options()
        options.name_IDs = ["*"]
        options.notdef_outline = True
        font = subset.load_font(path, options)
        subsetter = subset.Subsetter(options)
        subsetter.populate(text=text)
        subsetter.subset(font)
        buffer = io.BytesIO()
        font.save(buffer)
        seeds.write("fuzz_sfnt", os.path.basename(path), buffer.getvalue())

    def build(cff, symbol=False):
        names = [".notdef", "A", "B", "C", "space"]
        fb = FontBuilder(1000, isTTF=not cff)
        fb.setupGlyphOrder(names)
        base = 0xF040 if symbol else 0x40
        fb.setupCharacterMap({base + 1: "A", base + 2: "B", base + 3: "C", (0xF020 if symbol else 0x20): "space"})
        if cff:
            glyphs = {}
            for n in names:
                pen = T2CharStringPen(600, None)
                if n != "space":
                    pen.moveTo((50, 0))
                    pen.lineTo((550, 0))
                    pen.lineTo((300, 700))
                    pen.closePath()
                glyphs[n] = pen.getCharString()
            fb.setupCFF("SeedOpenType", {"FullName": "Seed OpenType"}, glyphs, {})
        else:
            glyphs = {}
            for n in names:
                pen = TTGlyphPen(None)
                if n != "space":
                    pen.moveTo((50, 0))
                    pen.lineTo((550, 0))
                    pen.lineTo((300, 700))
                    pen.closePath()
                glyphs[n] = pen.glyph()
            fb.setupGlyf(glyphs)
        fb.setupHorizontalMetrics({n: (600 + 100 * i, 50) for i, n in enumerate(names)})
        fb.setupHorizontalHeader(ascent=800, descent=-200)
        fb.setupNameTable({"familyName": "Seed", "styleName": "Regular"})
        fb.setupOS2(usFirstCharIndex=0xF020 if symbol else 0x20, sTypoAscender=800, usWinAscent=800,
                    usWinDescent=200)
        fb.setupPost()
        buffer = io.BytesIO()
        fb.save(buffer)
        return buffer.getvalue()

    seeds.write("fuzz_sfnt", "built.ttf", build(False))
    seeds.write("fuzz_sfnt", "built-symbol.ttf", build(False, symbol=True))
    seeds.write("fuzz_sfnt", "built.otf", build(True))
    # A CID-keyed CFF font (Font DICTs, FDSelect, subroutines): a few
    # characters of an installed CJK face.
    cjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"
    if os.path.exists(cjk):
        options = subset.Options()
        options.font_number = 0
        options.notdef_outline = True
        font = subset.load_font(cjk, options)
        subsetter = subset.Subsetter(options)
        subsetter.populate(text="Hi \u4e2d\u6587\u5b57")
        subsetter.subset(font)
        buffer = io.BytesIO()
        font.save(buffer)
        seeds.write("fuzz_sfnt", "cid-keyed.otf", buffer.getvalue())
    # Glyphs made of two others by standard code (seac), and CFF2 outlines
    # with blends and subroutines: the writer's fixtures.
    script = os.path.join(source, "tests/writer/fixtures/cff_fixtures.py")
    with tempfile.TemporaryDirectory() as tmp:
        for make in ("make-seac", "make-cff2"):
            out = os.path.join(tmp, make + ".otf")
            r = subprocess.run([sys.executable, script, make, out], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            if r.returncode == 0:
                with open(out, "rb") as f:
                    seeds.write("fuzz_sfnt", make[len("make-"):] + ".otf", f.read())
            else:
                note("%s not made: %s" % (make, r.stderr.decode("utf-8", "replace")[-300:]))
    try:
        from fontTools.ttLib import TTFont
        from fontTools.ttLib.ttCollection import TTCollection
        collection = TTCollection()
        collection.fonts = [TTFont(io.BytesIO(build(False))), TTFont(io.BytesIO(build(False, symbol=True)))]
        buffer = io.BytesIO()
        collection.save(buffer)
        seeds.write("fuzz_sfnt", "built.ttc", buffer.getvalue())
    except Exception as e:  # an older fontTools without collections
        note("no font collection seed: %s" % e)


# ---- images ---------------------------------------------------------------------------------------------------------

def make_images(seeds, source):
    script = os.path.join(source, "tests/writer/fixtures/image_fixtures.py")
    kinds = {".tif": "fuzz_image_tiff", ".png": "fuzz_image_png", ".gif": "fuzz_image_gif", ".jpg": "fuzz_image_jpeg"}
    with tempfile.TemporaryDirectory() as tmp:
        folder = os.path.join(tmp, "images")
        r = subprocess.run([sys.executable, script, "make", folder], stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE)
        if r.returncode != 0:
            note("image fixtures not made: " + r.stderr.decode("utf-8", "replace")[-300:])
        elif os.path.isdir(folder):
            for name in sorted(os.listdir(folder)):
                target = kinds.get(os.path.splitext(name)[1])
                path = os.path.join(folder, name)
                if target and os.path.isfile(path):
                    with open(path, "rb") as f:
                        seeds.write(target, name, f.read())
    # Files of every reader under the other readers' names: each reader
    # must refuse what is not its format.
    for target in kinds.values():
        seeds.write(target, "empty", b"")


# ---- ZIP packages ---------------------------------------------------------------------------------------------------

def make_packages(seeds, source, shared):
    script = os.path.join(source, "tests/rendak/make_xps.py")
    with tempfile.TemporaryDirectory() as tmp:
        for kind in ("plain", "streamed", "interleaved", "reskeys", "notxps", "badcrc", "truncated", "hugeimage"):
            path = os.path.join(tmp, kind + ".xps")
            r = subprocess.run([sys.executable, script, kind, path], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
            if r.returncode != 0 or not os.path.exists(path) or os.path.getsize(path) > MAX_XPS:
                continue
            with open(path, "rb") as f:
                data = f.read()
            seeds.write("fuzz_zip_package", kind + ".xps", data)
            add_fixed_pages(seeds, kind, data)
    corpus = os.path.join(shared, "corpus", "xps")
    if not os.path.isdir(corpus):
        note("no XPS corpus at %s: package seeds made here only" % corpus)
        return
    for name in sorted(os.listdir(corpus)):
        path = os.path.join(corpus, name)
        if not name.lower().endswith(".xps") or os.path.getsize(path) > MAX_XPS:
            continue
        seeds.link("fuzz_zip_package", path, prefix="corpus-")
        with open(path, "rb") as f:
            add_fixed_pages(seeds, "corpus-" + os.path.splitext(name)[0], f.read())


def deobfuscated(name, data):
    """An obfuscated font part restored: the first 32 bytes XORed with the
    GUID of its name (None when the name holds no GUID)."""
    stem = os.path.splitext(os.path.basename(name))[0].replace("-", "")
    try:
        key = bytes.fromhex(stem)
    except ValueError:
        return None
    if len(key) != 16 or len(data) < 32:
        return None
    head = bytearray(data[:32])
    for i in range(16):
        head[i] ^= key[15 - i]
        head[i + 16] ^= key[15 - i]
    return bytes(head) + data[32:]


def add_fixed_pages(seeds, stem, data):
    """The fixed pages of a package as seeds of the page interpreter (its
    first byte chooses the output and the page's part name), and its embedded fonts
    as seeds of the font readers."""
    try:
        z = zipfile.ZipFile(io.BytesIO(data))
        fonts = 0
        for info in z.infolist()[:200]:
            lower = info.filename.lower()
            name = "%s-%s" % (stem, info.filename.replace("/", "_"))
            if lower.endswith(".fpage") and info.file_size <= MAX_FPAGE:
                page = z.read(info)
                seeds.write("fuzz_xps_page", name, b"\x00" + page)
                # The same page drawn into a PDF.
                seeds.write("fuzz_xps_page", name + "-pdf", b"\x01" + page)
            elif lower.endswith((".odttf", ".ttf", ".otf")) and info.file_size <= MAX_FONT and fonts < 3:
                font = z.read(info)
                if lower.endswith(".odttf"):
                    font = deobfuscated(info.filename, font)
                if font and font[:4] in (b"\x00\x01\x00\x00", b"OTTO", b"true", b"ttcf"):
                    seeds.write("fuzz_sfnt", name, font)
                    fonts += 1
    except Exception:
        pass  # damaged packages have no parts to give


# ---- everything -----------------------------------------------------------------------------------------------------

def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    source, shared, out = sys.argv[1:4]
    if os.path.isdir(out):
        shutil.rmtree(out)
    seeds = Seeds(out)
    for target in TARGETS:
        seeds.folder(target)
        kept = os.path.join(source, "fuzz", "seeds", target[len("fuzz_"):])
        if os.path.isdir(kept):
            for name in sorted(os.listdir(kept)):
                seeds.link(target, os.path.join(kept, name))

    pdf_corpus = os.path.join(shared, "corpus", "pdf")
    if os.path.isdir(pdf_corpus):
        for sub in sorted(os.listdir(pdf_corpus)):
            folder = os.path.join(pdf_corpus, sub)
            if not os.path.isdir(folder):
                continue
            for name in sorted(os.listdir(folder)):
                path = os.path.join(folder, name)
                if name.lower().endswith(".pdf") and os.path.getsize(path) <= MAX_PDF:
                    for target in EXPORTS + ["fuzz_scanner"]:
                        seeds.link(target, path, prefix=sub + "-")
    else:
        note("no PDF corpus at %s: PDF seeds made here only" % pdf_corpus)

    for step in (lambda: make_pdfs(seeds), lambda: make_metrics(seeds, source), lambda: make_type1(seeds),
                 lambda: make_sfnt(seeds, source), lambda: make_images(seeds, source),
                 lambda: make_packages(seeds, source, shared)):
        try:
            step()
        except Exception as e:  # one missing tool must not cost the other seeds
            note("a seed step failed: %r" % e)
    return 0


if __name__ == "__main__":
    sys.exit(main())
