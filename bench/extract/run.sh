#!/usr/bin/env bash
# Extracting the first half of a generated PAGES-page PDF (default 2000)
# into a new file, plain and AES-128 encrypted, through libvexil's
# PdfExtractPages, side by side with qpdf (--pages, and --encrypt ... 128
# --use-aes=y), the two in turn RUNS times; prints CPU times (best of the
# runs), sizes and the ratios (median of the runs in turn).
#   bench/extract/run.sh            PAGES=500 RUNS=5 bench/extract/run.sh
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/../common/lib.sh"
pages=${PAGES:-2000}
runs=${RUNS:-5}

bench_vexil_setup "$pages"

range="1-$((pages / 2))"
vexil_plain=("$tmp/call" "$lib" extract "$tmp/source.pdf" "$tmp/v.pdf" "$range")
qpdf_plain=(qpdf --empty --pages "$tmp/source.pdf" "$range" -- "$tmp/q.pdf")
vexil_aes=("$tmp/call" "$lib" extract "$tmp/source.pdf" "$tmp/va.pdf" "$range" owner user)
qpdf_aes=(qpdf --empty --pages "$tmp/source.pdf" "$range" -- --encrypt user owner 128 --use-aes=y -- "$tmp/qa.pdf")
read -r v_plain q_plain _ _ r_plain < <(bench_cpu_pair "$runs" vexil_plain qpdf_plain)
read -r v_aes q_aes _ _ r_aes < <(bench_cpu_pair "$runs" vexil_aes qpdf_aes)
for f in v q; do qpdf --check "$tmp/$f.pdf" >/dev/null 2>&1 || echo "warning: qpdf --check: $f.pdf" >&2; done
for f in va qa; do
    qpdf --password=user --check "$tmp/$f.pdf" >/dev/null 2>&1 || echo "warning: qpdf --check: $f.pdf" >&2
done

printf 'extracting %d of %d pages, %d runs in turn\n' $((pages / 2)) "$pages" "$runs"
bench_note
printf '%-22s %10s %10s %8s %12s %12s\n' job vexil-cpu qpdf-cpu ratio vexil-bytes qpdf-bytes
printf '%-22s %10s %10s %8s %12s %12s\n' "extract" "$v_plain" "$q_plain" "$r_plain" \
    "$(stat -c %s "$tmp/v.pdf")" "$(stat -c %s "$tmp/q.pdf")"
printf '%-22s %10s %10s %8s %12s %12s\n' "extract + AES-128" "$v_aes" "$q_aes" "$r_aes" \
    "$(stat -c %s "$tmp/va.pdf")" "$(stat -c %s "$tmp/qa.pdf")"
