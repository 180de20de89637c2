# Moves the /Encrypt dictionary of a file with a cross-reference table into
# its trailer as a direct dictionary: make_direct_encrypt.py input output
import re, sys
data = open(sys.argv[1], 'rb').read()
m = re.search(rb'/Encrypt (\d+) 0 R', data[data.rfind(b'trailer'):])
n = m.group(1)
obj = re.search(rb'\n' + n + rb' 0 obj\s*(<<.*?>>)\s*endobj', data, re.S)
t = data.rfind(b'trailer')
tail = data[t:].replace(b'/Encrypt ' + n + b' 0 R', b'/Encrypt ' + obj.group(1))
open(sys.argv[2], 'wb').write(data[:t] + tail)
