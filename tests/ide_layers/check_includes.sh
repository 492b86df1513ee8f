#!/bin/sh
# Fails on an include of a header of a layer above the including file's own, listing each one as
# "file:line: the include". The IDE's stack, each layer with what it may include:
#   platform/  platform/
#   windows/   windows/ platform/
#   editor/    editor/ windows/ platform/
#   tools/     tools/ windows/ platform/
#   shell/     anything (it is the top, and the only layer that uses the toolchain's headers)
# A folder of ide/ that is not in this table fails too, so that a new one takes its place in the
# stack on purpose.
# Usage: check_includes.sh IDE_DIRECTORY
set -eu
ide=${1%/}
listing=$(
  find "$ide" -type f \( -name '*.cpp' -o -name '*.h' \) | LC_ALL=C sort | while IFS= read -r file; do
    relative=${file#"$ide"/}
    case $relative in
      */*) layer=${relative%%/*} ;;
      *) layer= ;;
    esac
    case $layer in
      shell) continue ;;
      platform) allowed="platform" ;;
      windows) allowed="windows platform" ;;
      editor) allowed="editor windows platform" ;;
      tools) allowed="tools windows platform" ;;
      *) echo "$relative: not in a layer of the stack (platform, windows, editor, tools, shell)"; continue ;;
    esac
    grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" | while IFS= read -r hit; do
      line=${hit%%:*}
      text=${hit#*:}
      header=$(printf '%s\n' "$text" | sed 's/^[^"]*"\([^"]*\)".*/\1/')
      top=${header%%/*}
      ok=no
      case $header in
        *..*) ;;
        */*) for layer_below in $allowed; do [ "$top" = "$layer_below" ] && ok=yes; done ;;
      esac
      [ $ok = yes ] || echo "$relative:$line: $text"
    done
  done
)
if [ -n "$listing" ]; then
  printf 'Includes of a layer above (or outside the IDE) in %s:\n%s\n' "$ide" "$listing" >&2
  exit 1
fi
