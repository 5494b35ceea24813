#!/usr/bin/env bash
# Sets up, builds, prepares a demo catalogue beside the program (once) and
# starts Tavrin. Extra arguments go to the demo generator the first time, e.g.
#   bash scripts/run.sh --books 100000
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
if [ ! -f build/app/class.mdb ]; then
  books=20000
  if [ "${1:-}" = "--books" ] && [ -n "${2:-}" ]; then books=$2; fi
  build/app/tavrin-catalogue generate --books "$books" --seed 1 --out build/app
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: starting Tavrin under Xvfb."
  exec xvfb-run -a -s "-screen 0 1280x800x24" build/app/tavrin
fi
exec build/app/tavrin
