# Writes small PDFs, byte by byte, whose contents test the document layer's
# handling of what it reads back:
#   negzero      boxes holding -0.0 (own and inherited)
#   cropinherit  a page with its own MediaBox that inherits a CropBox
#   hostileref   a resource entry naming an object far beyond the file's table
#   deadcontents pages whose /Contents name an object a later update freed
#   countexceeds a page tree whose /Count is larger than its kids
# Usage: make_content_fixture.py OUT KIND
import sys

out, kind = sys.argv[1], sys.argv[2]

FONT = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"


def content(text, x=60, y=120):
    body = b"BT /F1 18 Tf %d %d Td (%s) Tj ET" % (x, y, text.encode())
    return b"<< /Length %d >>\nstream\n" % len(body) + body + b"\nendstream"


def build(objects, root=1, extra_trailer=b""):
    """objects: {number: bytes}; returns the file with a classic table."""
    data = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for n in sorted(objects):
        offsets[n] = len(data)
        data += b"%d 0 obj\n" % n + objects[n] + b"\nendobj\n"
    size = max(objects) + 1
    xref = len(data)
    data += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for n in range(1, size):
        if n in offsets:
            data += b"%010d 00000 n \n" % offsets[n]
        else:
            data += b"0000000000 00001 f \n"
    data += b"trailer\n<< /Size %d /Root %d 0 R %s>>\nstartxref\n%d\n%%%%EOF\n" % (size, root, extra_trailer, xref)
    return bytes(data), xref, size


def page(parent, extra, contents):
    return b"<< /Type /Page /Parent %d 0 R /Resources << /Font << /F1 3 0 R >> >> %s /Contents %s >>" % (
        parent, extra, contents)


if kind == "negzero":
    objs = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [4 0 R 6 0 R] /Count 2 /MediaBox [-0.0 -0.0 200.5 200.5] >>",
        3: FONT,
        4: page(2, b"/MediaBox [-0.0 -0.0 300.0 300.0]", b"5 0 R"),
        5: content("Own box"),
        6: page(2, b"", b"7 0 R"),
        7: content("Inherited box"),
    }
    data = build(objs)[0]
elif kind == "cropinherit":
    objs = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [4 0 R] /Count 1 /CropBox [100 300 300 500] >>",
        3: FONT,
        4: page(2, b"/MediaBox [0 0 612 792]", b"5 0 R"),
        5: content("Displayed", 110, 400),
    }
    data = build(objs)[0]
elif kind == "hostileref":
    objs = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
        3: FONT,
        4: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] "
           b"/Resources << /Font << /F1 3 0 R >> /Foo 100000000 0 R /Bar [ 100000000 0 R 0 0 R ] >> "
           b"/Contents 5 0 R >>",
        5: content("Hostile reference"),
    }
    data = build(objs)[0]
elif kind == "deadcontents":
    # Page 1: /Contents [5 0 R 6 0 R], page 2: /Contents 8 0 R; an update
    # frees 6 and 8 (free entries, generation 1) and changes nothing else.
    objs = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [4 0 R 7 0 R] /Count 2 /MediaBox [0 0 300 300] >>",
        3: FONT,
        4: page(2, b"", b"[5 0 R 6 0 R]"),
        5: content("Kept contents"),
        6: content("Freed contents"),
        7: page(2, b"", b"8 0 R"),
        8: content("Freed page"),
    }
    data, xref, size = build(objs)
    data = bytearray(data)
    update = len(data)
    data += b"xref\n0 1\n0000000000 65535 f \n6 1\n0000000000 00001 f \n8 1\n0000000000 00001 f \n"
    data += b"trailer\n<< /Size %d /Root 1 0 R /Prev %d >>\nstartxref\n%d\n%%%%EOF\n" % (size, xref, update)
    data = bytes(data)
elif kind == "countexceeds":
    objs = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [4 0 R 6 0 R] /Count 3 /MediaBox [0 0 300 300] >>",
        3: FONT,
        4: page(2, b"", b"5 0 R"),
        5: content("First page"),
        6: page(2, b"", b"7 0 R"),
        7: content("Second page"),
    }
    data = build(objs)[0]
else:
    sys.exit("unknown kind " + kind)

with open(out, "wb") as f:
    f.write(data)
