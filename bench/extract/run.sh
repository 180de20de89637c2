#!/usr/bin/env bash
# Extracting the first half of a generated PAGES-page PDF (default 2000)
# into a new file, plain and AES-128 encrypted, through libvexil's
# PdfExtractPages, side by side with qpdf (--pages, and --encrypt ... 128
# --use-aes=y), the two in turn RUNS times (bench/common/compare.py);
# then the sizes of both outputs.
#   bench/extract/run.sh            PAGES=500 RUNS=5 INSTRUCTIONS=1 bench/extract/run.sh
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/../common/lib.sh"
pages=${PAGES:-2000}
runs=${RUNS:-5}

bench_vexil_setup "$pages"

range="1-$((pages / 2))"
list="$tmp/pairs"
ours=("$tmp/call" "$lib" extract "$tmp/source.pdf" "$tmp/v.pdf" "$range")
peer=(qpdf --empty --pages "$tmp/source.pdf" "$range" -- "$tmp/q.pdf")
bench_pair "$list" "extract $range of $pages pages vs qpdf --pages" source.pdf ours peer
ours=("$tmp/call" "$lib" extract "$tmp/source.pdf" "$tmp/va.pdf" "$range" owner user)
peer=(qpdf --empty --pages "$tmp/source.pdf" "$range" -- --encrypt user owner 128 --use-aes=y -- "$tmp/qa.pdf")
bench_pair "$list" "extract $range of $pages pages, AES-128, vs qpdf --pages --encrypt" source.pdf ours peer
bench_compare "$list" "$runs" --names vexil,qpdf

for f in v q; do qpdf --check "$tmp/$f.pdf" >/dev/null 2>&1 || echo "warning: qpdf --check: $f.pdf" >&2; done
for f in va qa; do
    qpdf --password=user --check "$tmp/$f.pdf" >/dev/null 2>&1 || echo "warning: qpdf --check: $f.pdf" >&2
done
printf 'output bytes: plain %s (qpdf %s), AES-128 %s (qpdf %s)\n' "$(stat -c %s "$tmp/v.pdf")" \
    "$(stat -c %s "$tmp/q.pdf")" "$(stat -c %s "$tmp/va.pdf")" "$(stat -c %s "$tmp/qa.pdf")"
