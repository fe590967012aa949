#!/usr/bin/env bash
# The sealing benchmark in full (tools/bench.sh runs it): 32 MiB from one
# Wine prefix's NIRUShare to the other's clipboard, unsealed and sealed in the
# same run, in two prefixes of the build tree.
# Usage: share_seal_bench.sh [WIN32_BUILD_DIR]
exec "$(dirname "$0")/two_prefixes.sh" share_seal_bench "$@"
