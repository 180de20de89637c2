# Writes the small PDF fixtures of the update tests: three pages (own box and
# resources; inherited box and shared resources; contents as an array and
# /Rotate 90), Info with Title and Author.  Kinds: plain (cross-reference
# table), xrefstream (cross-reference and object streams), rc4, aes.
import sys, pikepdf
from pikepdf import Name, Dictionary, Array
out, kind = sys.argv[1], sys.argv[2]
pdf = pikepdf.new()
font = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica))
shared = pdf.make_indirect(Dictionary(Font=Dictionary(F1=font)))
def stream(text):
    return pdf.make_stream(text.encode())
body = "0.2 0.4 0.8 rg 100 100 300 200 re f 0 g BT /F1 30 Tf 110 150 Td (Old content %d) Tj ET "
p1 = Dictionary(Type=Name.Page, MediaBox=[0, 0, 612, 792], Resources=Dictionary(Font=Dictionary(F1=font)),
                Contents=stream(body % 1), Note=pikepdf.String('A (paren) \\ note'))
p2 = Dictionary(Type=Name.Page, Resources=shared, Contents=stream(body % 2))
p3 = Dictionary(Type=Name.Page, MediaBox=[0, 0, 612, 792], Resources=shared, Rotate=90,
                Contents=pdf.make_indirect(Array([stream("0.8 0.2 0.2 rg 100 100 300 200 re f "), stream(body % 3)])))
for p in (p1, p2, p3):
    pdf.pages.append(pikepdf.Page(p))
if '/MediaBox' in pdf.pages[1].obj: del pdf.pages[1].obj['/MediaBox']
pdf.Root.Pages.MediaBox = Array([0, 0, 612, 792])
pdf.docinfo['/Title'] = 'Old title'
pdf.docinfo['/Author'] = 'Old author'
pdf.docinfo['/Subject'] = '\u03a9mega'  # UTF-16: not expressible in Latin1
pdf.docinfo['/Keywords'] = 'Caf\u00e9'
if kind == 'pages25':
    for i in range(22):
        pdf.pages.append(pikepdf.Page(Dictionary(Type=Name.Page, MediaBox=[0, 0, 200, 200], Contents=stream(body % (i + 4)),
                                                 Resources=shared)))
kw = dict(object_stream_mode=pikepdf.ObjectStreamMode.disable, compress_streams=False)
if kind == 'xrefstream':
    kw['object_stream_mode'] = pikepdf.ObjectStreamMode.generate
if kind == 'rc4':
    kw['encryption'] = pikepdf.Encryption(owner='owner', user='user', R=3, aes=False, metadata=False)
if kind == 'aes':
    kw['encryption'] = pikepdf.Encryption(owner='owner', user='user', R=4, aes=True)
pdf.save(out, **kw)
