#!/usr/bin/env bash
# NIRUShare's transfer benchmark in full (tools/bench.sh runs it): 32 MiB
# from one Wine prefix's NIRUShare to the other's clipboard, against a raw
# Winsock copy of the same bytes, in two prefixes of the build tree.
# Usage: share_transfer_bench.sh [WIN32_BUILD_DIR]
exec "$(dirname "$0")/two_prefixes.sh" share_transfer_bench "$@"
