#!/bin/sh
# The include check on a small tree of its own: every include of a layer above (and sideways
# between the editor and the tools) is listed with its file and line, and nothing else is.
# Usage: check_includes_test.sh CHECK_SCRIPT
set -eu
check=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/platform" "$tree/windows" "$tree/editor" "$tree/tools" "$tree/shell"
printf '#include "platform/keys.h"\n#include <cstdio>\n' >"$tree/platform/screen.cpp"
printf '#include "platform/screen.h"\n\n#include "shell/ide_state.h"\n' >"$tree/windows/help.cpp"
printf '#pragma once\n#include "windows/window.h"\n  #  include "editor/browser.h"\n' >"$tree/windows/widgets.h"
printf '#include "editor/buffer.h"\n#include "tools/calculator.h"\n#include "debugger.h"\n' >"$tree/editor/editor.cpp"
printf '#include "windows/../shell/log.h"\n#include "editor/buffer.h"\n' >"$tree/tools/ascii_chart.cpp"
printf '#include "editor/editor.h"\n#include "tools/calculator.h"\n#include "debugger.h"\n' >"$tree/shell/main_menu.cpp"

status=0
sh "$check" "$tree" 2>"$tree/out" || status=$?
expected='editor/editor.cpp:2: #include "tools/calculator.h"
editor/editor.cpp:3: #include "debugger.h"
tools/ascii_chart.cpp:1: #include "windows/../shell/log.h"
tools/ascii_chart.cpp:2: #include "editor/buffer.h"
windows/help.cpp:3: #include "shell/ide_state.h"
windows/widgets.h:3:   #  include "editor/browser.h"'
seen=$(tail -n +2 "$tree/out")
if [ "$status" = 0 ] || [ "$seen" != "$expected" ]; then
  printf 'expected status 1 and:\n%s\nsaw status %s and:\n%s\n' "$expected" "$status" "$seen" >&2
  exit 1
fi

# The same tree without the offending lines passes, and a folder outside the stack does not.
sed -i '3d' "$tree/windows/help.cpp"
sed -i '3d' "$tree/windows/widgets.h"
sed -i '2,3d' "$tree/editor/editor.cpp"
printf '#include "tools/calculator.h"\n' >"$tree/tools/ascii_chart.cpp"
sh "$check" "$tree" || { echo "expected the clean tree to pass" >&2; exit 1; }
mkdir "$tree/views" && printf '\n' >"$tree/views/view.h"
if sh "$check" "$tree" 2>/dev/null; then
  echo "expected views/, a folder outside the stack, to fail" >&2
  exit 1
fi
