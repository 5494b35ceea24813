#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite (window tests run offscreen).
# The tests of the shared catalogue run against a throwaway PostgreSQL
# cluster made for this run and removed after it, even after a failure.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
trap 'type pg_cluster_stop >/dev/null 2>&1 && pg_cluster_stop' EXIT
source scripts/pg_cluster.sh
cd build
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2 --timeout 300
