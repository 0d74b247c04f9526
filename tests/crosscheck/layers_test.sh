#!/usr/bin/env bash
# crosscheck's folders are stages, each built on the ones before it:
#
#   problem < running < building < matrix < comparing < reporting < commands < main.cpp
#
# A file may include its own folder's headers and those of earlier stages,
# never a later stage's: so no stage depends on one above it and the folders
# form no circle. launcher/ is a program of its own (the resident launcher):
# it may use running/'s headers, and nothing else includes it.
#
#   layers_test.sh CROSSCHECK_SOURCE_DIR
# Prints every include that breaks the rule and fails; silent when all hold.
set -uo pipefail
root=${1:?usage: layers_test.sh CROSSCHECK_SOURCE_DIR}
cd "$root" || exit 2

stages=(problem running building matrix comparing reporting commands)
rank_of() {  # the stage's place in the order; launcher ranks just above running
  local i
  [ "$1" = launcher ] && { echo 1.5; return; }
  for i in "${!stages[@]}"; do
    [ "${stages[$i]}" = "$1" ] && { echo "$i"; return; }
  done
  [ "$1" = main.cpp ] && { echo "${#stages[@]}"; return; }
  echo ""
}

status=0
while IFS= read -r file; do
  folder=${file%%/*}
  own=$(rank_of "$folder")
  if [ -z "$own" ]; then
    echo "$file: folder '$folder' is not a stage (add it to the order in $0)"
    status=1
    continue
  fi
  while IFS= read -r hit; do
    line=${hit%%:*}
    target=$(sed -E 's/^[^"]*"([^"]*)".*/\1/' <<<"${hit#*:}")
    [[ "$target" == */* ]] || continue  # a header of another project
    stage=${target%%/*}
    theirs=$(rank_of "$stage")
    if [ -z "$theirs" ]; then
      echo "$file:$line: includes $target from '$stage', which is not a stage"
      status=1
    elif [ "$stage" = launcher ] && [ "$folder" != launcher ]; then
      echo "$file:$line: includes $target: the launcher is a program of its own"
      status=1
    elif [ "$stage" != "$folder" ] && awk -v a="$theirs" -v b="$own" 'BEGIN { exit !(a > b) }'; then
      echo "$file:$line: $folder includes $target from the later stage $stage"
      status=1
    fi
  done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file")
done < <(find . -name '*.h' -o -name '*.cpp' | sed 's|^\./||' | sort)
exit $status
