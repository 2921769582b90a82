#!/bin/bash
# Builds the AMF0 reader's libFuzzer target with clang and runs it for a bounded time.
# Usage: scripts/fuzz-amf.sh [seconds=60] [build dir=build-fuzz]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
out="${2:-$root/build-fuzz}"
mkdir -p "$out/amf_corpus"
qt_flags="$(pkg-config --cflags --libs Qt6Core)"
clang++ -std=c++20 -g -O1 -fPIC -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root/app" "$root/fuzz/app/services/streaming/amf_fuzz.cpp" "$root/app/services/streaming/amf.cpp" \
  $qt_flags -o "$out/amf_fuzz"
# Seeds: a connect command and an onStatus reply.
printf '\x02\x00\x07connect\x00\x3f\xf0\x00\x00\x00\x00\x00\x00\x03\x00\x03app\x02\x00\x04live\x00\x00\x09' \
  > "$out/amf_corpus/seed-connect"
printf '\x02\x00\x08onStatus\x00\x00\x00\x00\x00\x00\x00\x00\x00\x05\x03\x00\x04code\x02\x00\x03abc\x00\x00\x09' \
  > "$out/amf_corpus/seed-onstatus"
"$out/amf_fuzz" -max_total_time="$seconds" -max_len=4096 -rss_limit_mb=1024 "$out/amf_corpus"
