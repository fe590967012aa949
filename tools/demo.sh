#!/usr/bin/env bash
# The main job: installs what is missing, builds the plug-ins and the
# stand-in host, and runs the tour of the plug-ins in the stand-in host
# (tools/demo-tour.sh) under an Xvfb display.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/setup.sh"
"$top/tools/build.sh" win32
xvfb-run -a -s "-screen 0 1280x1024x24" bash "$top/tools/demo-tour.sh"
