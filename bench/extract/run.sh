#!/usr/bin/env bash
# Extracting the first half of a generated PAGES-page PDF (default 2000)
# into a new file, plain and AES-128 encrypted, through libvexil's
# PdfExtractPages, side by side with qpdf (--pages, and --encrypt ... 128
# --use-aes=y); prints CPU times (best of RUNS), sizes and the ratios.
#   bench/extract/run.sh            PAGES=500 RUNS=3 bench/extract/run.sh
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/../common/lib.sh"
pages=${PAGES:-2000}
runs=${RUNS:-3}

bench_vexil_setup "$pages"

range="1-$((pages / 2))"
qrange=$range
read -r v_plain _ < <(bench_cpu "$runs" "$tmp/call" "$lib" extract "$tmp/source.pdf" "$tmp/v.pdf" "$range")
read -r q_plain _ < <(bench_cpu "$runs" qpdf --empty --pages "$tmp/source.pdf" "$qrange" -- "$tmp/q.pdf")
read -r v_aes _ < <(bench_cpu "$runs" "$tmp/call" "$lib" extract "$tmp/source.pdf" "$tmp/va.pdf" "$range" owner user)
read -r q_aes _ < <(bench_cpu "$runs" qpdf --empty --pages "$tmp/source.pdf" "$qrange" -- \
    --encrypt user owner 128 --use-aes=y -- "$tmp/qa.pdf")
for f in v q; do qpdf --check "$tmp/$f.pdf" >/dev/null 2>&1 || echo "warning: qpdf --check: $f.pdf" >&2; done
for f in va qa; do
    qpdf --password=user --check "$tmp/$f.pdf" >/dev/null 2>&1 || echo "warning: qpdf --check: $f.pdf" >&2
done

printf 'extracting %d of %d pages, best of %d runs\n' $((pages / 2)) "$pages" "$runs"
bench_note
printf '%-22s %10s %10s %8s %12s %12s\n' job vexil-cpu qpdf-cpu ratio vexil-bytes qpdf-bytes
printf '%-22s %10s %10s %8s %12s %12s\n' "extract" "$v_plain" "$q_plain" "$(bench_ratio "$v_plain" "$q_plain")" \
    "$(stat -c %s "$tmp/v.pdf")" "$(stat -c %s "$tmp/q.pdf")"
printf '%-22s %10s %10s %8s %12s %12s\n' "extract + AES-128" "$v_aes" "$q_aes" "$(bench_ratio "$v_aes" "$q_aes")" \
    "$(stat -c %s "$tmp/va.pdf")" "$(stat -c %s "$tmp/qa.pdf")"
