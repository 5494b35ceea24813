#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for the tests: made in a temporary directory,
# reachable only through a Unix socket in that directory (no TCP port), run as
# the unprivileged user "postgres" when started as root.
#
#   source scripts/pg_cluster.sh    # starts it; exports TAVRIN_PG and PG_CLUSTER_DIR
#   pg_cluster_stop                 # stops it and removes the directory
#
# The caller sets a trap that calls pg_cluster_stop, so that the cluster goes
# even after a failure.

pg_bin() {
  local dir
  dir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
  [ -n "$dir" ] || { echo "PostgreSQL server binaries not found" >&2; return 1; }
  echo "$dir"
}

pg_as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

pg_cluster_start() {
  local bin
  bin=$(pg_bin) || return 1
  PG_CLUSTER_DIR=$(mktemp -d /tmp/tavrin-pg.XXXXXX)
  chmod 755 "$PG_CLUSTER_DIR"
  [ "$(id -u)" -eq 0 ] && chown postgres: "$PG_CLUSTER_DIR"
  pg_as_owner "$bin/initdb" -D "$PG_CLUSTER_DIR/data" -U postgres --auth=trust -E UTF8 --locale=C.UTF-8 >"$PG_CLUSTER_DIR/initdb.log" 2>&1 ||
    { cat "$PG_CLUSTER_DIR/initdb.log" >&2; return 1; }
  pg_as_owner "$bin/pg_ctl" -D "$PG_CLUSTER_DIR/data" -l "$PG_CLUSTER_DIR/server.log" -w \
    -o "-c listen_addresses='' -c unix_socket_directories='$PG_CLUSTER_DIR' -c fsync=on -c max_connections=100" start >/dev/null ||
    { cat "$PG_CLUSTER_DIR/server.log" >&2; return 1; }
  export PG_CLUSTER_DIR
  export TAVRIN_PG="host=$PG_CLUSTER_DIR user=postgres dbname=postgres"
}

pg_cluster_stop() {
  [ -n "${PG_CLUSTER_DIR:-}" ] && [ -d "$PG_CLUSTER_DIR" ] || return 0
  local bin
  bin=$(pg_bin) && pg_as_owner "$bin/pg_ctl" -D "$PG_CLUSTER_DIR/data" -m immediate -w stop >/dev/null 2>&1
  rm -rf "$PG_CLUSTER_DIR"
  unset PG_CLUSTER_DIR TAVRIN_PG
}

pg_cluster_start
