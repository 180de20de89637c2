#!/usr/bin/python3
"""Peak resident memory of rendak drawing documents of 1 and of COUNT pages.

usage: page_memory.py [--build DIR] [--count N] [--dpi D] [--device DEV]

Writes two documents of office pages (make_pages.py's pages: text in one
embedded font, tables, charts, and on every fourth page a photo of its own)
with 1 and COUNT (default 100) pages, converts each with the `rendak`
program of the build (default build-bench) to page bitmaps (bmp16m at 72
dpi unless told), and prints the helper's peak resident size (GNU time's
"Maximum resident set size" of the whole run, the helper included) for
each, and the difference.  A bitmap run whose memory is flat in the page
count shows a difference of a few hundred KiB at most.
"""

import argparse
import importlib.util
import os
import random
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
_spec = importlib.util.spec_from_file_location("make_pages", os.path.join(HERE, "make_pages.py"))
mp = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(mp)
mx = mp.mx


def document(count, font):
    """One FixedDocument of `count` letter pages."""
    ns = mx.XPS_NS
    w, h = mp.LETTER
    font_name = f"Resources/{str(mx.FONT_GUID).upper()}.odttf"
    font_uri = "/" + font_name
    parts = [(font_name, mx.obfuscate(font, mx.FONT_GUID))]
    refs = []
    for n in range(1, count + 1):
        rng = random.Random(n)
        image_uri = None
        rels = [f'<Relationship Id="F0" Type="http://schemas.microsoft.com/xps/2005/06/required-resource" '
                f'Target="{font_uri}"/>']
        if n % 4 == 1:
            image_uri = f"/Resources/photo{n}.jpg"
            parts.append((image_uri[1:], mp.photo(rng, 240, 160)))
            rels.append('<Relationship Id="I0" Type="http://schemas.microsoft.com/xps/2005/06/required-resource" '
                        f'Target="{image_uri}"/>')
        body = mp.page_body(rng, n, font_uri, image_uri)
        parts.append((f"Documents/1/Pages/{n}.fpage",
                      f'<FixedPage xmlns="{ns}" Width="{w}" Height="{h}" xml:lang="en-US">{body}</FixedPage>'.encode()))
        parts.append((f"Documents/1/Pages/_rels/{n}.fpage.rels",
                      f'<Relationships xmlns="{mx.REL_NS}">{"".join(rels)}</Relationships>'.encode()))
        refs.append(f'<PageContent Source="/Documents/1/Pages/{n}.fpage" Width="{w}" Height="{h}"/>')
    types = mx.content_types(False).replace("</Types>", '<Default Extension="jpg" ContentType="image/jpeg"/></Types>')
    return [("[Content_Types].xml", types.encode()),
            ("_rels/.rels", mx.root_rels(False).encode()),
            ("FixedDocumentSequence.fdseq",
             f'<FixedDocumentSequence xmlns="{ns}"><DocumentReference Source="/Documents/1/FixedDocument.fdoc"/>'
             "</FixedDocumentSequence>".encode()),
            ("Documents/1/FixedDocument.fdoc", f'<FixedDocument xmlns="{ns}">{"".join(refs)}</FixedDocument>'.encode())
            ] + parts


def peak_kib(program, device, dpi, xps, folder):
    out = os.path.join(folder, "p%d.bmp" if device != "pdfwrite" else "o.pdf")
    r = subprocess.run(["/usr/bin/time", "-v", program, f"-sDEVICE={device}", f"-r{dpi}", f"-sOutputFile={out}", xps],
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if r.returncode != 0:
        sys.exit(f"{xps}: rendak failed:\n{r.stderr}")
    for name in os.listdir(folder):
        if name.startswith("p") or name == "o.pdf":
            os.remove(os.path.join(folder, name))
    return int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", r.stderr).group(1))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.environ.get("BUILD_DIR") or os.path.join(ROOT, "build-bench"))
    ap.add_argument("--count", type=int, default=100)
    ap.add_argument("--dpi", type=int, default=72)
    ap.add_argument("--device", default="bmp16m")
    ap.add_argument("--runs", type=int, default=3, help="runs of each document; the smallest peak counts")
    args = ap.parse_args()
    program = os.path.join(args.build, "rendak", "rendak")
    font = mp.font_subset()
    with tempfile.TemporaryDirectory() as folder:
        peaks = {}
        for count in (1, args.count):
            xps = os.path.join(folder, f"doc{count}.xps")
            mx.write_zip(document(count, font), xps)
            out = os.path.join(folder, "out")
            os.makedirs(out, exist_ok=True)
            peaks[count] = min(peak_kib(program, args.device, args.dpi, xps, out) for _ in range(args.runs))
            print(f"{count:4d} page(s), {args.device} at {args.dpi} dpi: peak {peaks[count]} KiB "
                  f"(input {os.path.getsize(xps)} bytes)")
        print(f"difference: {peaks[args.count] - peaks[1]} KiB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
