# Reads an image with Pillow and prints what it found, one "key values" line
# each; with an output path, also writes the chosen page's pixels there as
# raw RGB bytes. Used by the image kit and image engine tests as an
# independent decoder.
#   pil_probe.py IMAGE [RGB-OUT|-] [PAGE]
import sys

from PIL import Image

path = sys.argv[1]
out = sys.argv[2] if len(sys.argv) > 2 else "-"
page = int(sys.argv[3]) if len(sys.argv) > 3 else 0
im = Image.open(path)
print("format", im.format)
print("frames", getattr(im, "n_frames", 1))
if page:
    im.seek(page)
print("size", im.size[0], im.size[1])
print("mode", im.mode)
dpi = im.info.get("dpi")
if isinstance(dpi, (int, float)):
    dpi = (dpi, dpi)
if dpi:
    print("dpi", int(round(float(dpi[0]))), int(round(float(dpi[1]))))
if "compression" in im.info:
    print("compression", im.info["compression"])
if im.format == "JPEG":
    print("progressive", 1 if im.info.get("progressive") or im.info.get("progression") else 0)
if out != "-":
    im.load()
    if im.mode == "P":
        print("colors", len(im.getcolors(1 << 24) or []))
    with open(out, "wb") as f:
        f.write(im.convert("RGB").tobytes())
