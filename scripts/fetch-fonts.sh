#!/usr/bin/env bash
# Fetches the "Space Grotesk" font files the drawn graphics use (they are not a Debian package)
# from the npm registry into a git-ignored folder, by default .cache/fonts/space-grotesk.
# The Material Icons font comes from Debian (fonts-material-design-icons-iconfont, packages.txt).
# Usage: scripts/fetch-fonts.sh [destination folder]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
dest=${1:-"$root/.cache/fonts/space-grotesk"}
package="@expo-google-fonts/space-grotesk@0.4.1"

if compgen -G "$dest/SpaceGrotesk_*.ttf" >/dev/null; then
  exit 0
fi
command -v npm >/dev/null || { echo "fetch-fonts: npm is missing (Debian package npm)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# npm pack only downloads the package tarball; nothing of it is run.
(cd "$work" && npm pack --silent "$package" >/dev/null)
tarball=$(ls "$work"/*.tgz)
mkdir -p "$work/x" "$dest"
tar -xzf "$tarball" -C "$work/x"
found=0
while IFS= read -r -d '' ttf; do
  cp "$ttf" "$dest/"
  found=1
done < <(find "$work/x" -name 'SpaceGrotesk_*.ttf' -print0)
if ((found == 0)); then
  echo "fetch-fonts: $package holds no SpaceGrotesk_*.ttf" >&2
  exit 1
fi
echo "fetch-fonts: Space Grotesk in $dest"
