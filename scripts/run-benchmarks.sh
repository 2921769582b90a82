#!/usr/bin/env bash
# Runs every benchmark of a build tree, each with the real component it needs.
# Usage: scripts/run-benchmarks.sh [build dir] [benchmark name...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
shift || true
bench_dir="$build/bench"
[[ -d "$bench_dir" ]] || { echo "run-benchmarks: no $bench_dir (build first)" >&2; exit 1; }

wrapper_for() {
  case "$1" in
    bench_encode|bench_mixer_latency|bench_audio_timeline) echo "$here/with-pulse.sh" ;;
    bench_rtmp|bench_fanout) echo "$here/with-nginx-rtmp.sh" ;;
    bench_engine|bench_studio) echo "$here/with-pulse.sh" ;;
    bench_golive) echo "$here/with-pulse.sh $here/with-nginx-rtmp.sh" ;;
    bench_studio_live) echo "$here/with-keyring.sh $here/with-pulse.sh $here/with-nginx-rtmp.sh $here/with-xvfb.sh" ;;
    bench_studio_idle) echo "$here/with-keyring.sh $here/with-pulse.sh $here/with-xvfb.sh" ;;
    *) echo "" ;;
  esac
}

if (($# > 0)); then names=("$@"); else
  mapfile -t names < <(find "$bench_dir" -maxdepth 1 -type f -executable -printf '%f\n' | sort)
fi
status=0
for name in "${names[@]}"; do
  echo "== $name"
  wrapper=$(wrapper_for "$name")
  if [[ -n "$wrapper" ]]; then
    read -ra wrappers <<<"$wrapper"
    "${wrappers[@]}" "$bench_dir/$name" || status=1
  else
    "$bench_dir/$name" || status=1
  fi
done
exit $status
