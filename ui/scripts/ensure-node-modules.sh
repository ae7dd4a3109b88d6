#!/usr/bin/env bash
# Installs ui/node_modules with `npm ci` when it is missing or older than package.json or package-lock.json.
set -euo pipefail
ui="$(cd "$(dirname "$0")/.." && pwd)"
installed="$ui/node_modules/.package-lock.json"
lock="${TMPDIR:-/tmp}/tavrin-npm-ci-$(printf '%s' "$ui" | sha256sum | cut -c1-16).lock"

exec 9>"$lock"
flock -w 600 9
if [[ -f "$installed" && ! "$ui/package-lock.json" -nt "$installed" && ! "$ui/package.json" -nt "$installed" ]]; then
  echo "node_modules up to date"
  exit 0
fi
cd "$ui"
npm ci --no-audit --no-fund --prefer-offline --loglevel=error
