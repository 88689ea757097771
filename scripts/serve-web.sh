#!/usr/bin/env bash
# Serves out/web (scripts/build-web.sh) on 127.0.0.1 with the two headers that make the pages
# cross-origin isolated, so that the intro page can use its threaded build:
#     Cross-Origin-Opener-Policy: same-origin
#     Cross-Origin-Embedder-Policy: require-corp
# Usage: scripts/serve-web.sh [PORT] (8000 by default); Ctrl-C stops it.
set -euo pipefail
cd "$(dirname "$0")/.."
port=${1:-8000}
if [[ ! -f out/web/intro.html ]]; then
    echo "serve-web: out/web has no pages; run scripts/build-web.sh first" >&2
    exit 1
fi
echo "serve-web: http://127.0.0.1:$port/ (cross-origin isolated)"
exec python3 scripts/web_server.py --isolated --port "$port" out/web
