#!/usr/bin/env bash
# crosscheck runs on a machine with only the C library: every other shared
# library it loads comes from its own bin/lib (the sanitizers' runtimes of a
# sanitizer build excepted).
#
#   carried_test.sh CROSSCHECK
set -uo pipefail
crosscheck=$1
lib=$(cd "$(dirname "$crosscheck")" && pwd)/lib
status=0
while read -r name arrow path _; do
  [ "$arrow" = "=>" ] || continue
  case "$name" in
    libc.so.* | libm.so.* | libpthread.so.* | libdl.so.* | librt.so.* | ld-linux*) continue ;;
    libasan.so.* | libubsan.so.* | liblsan.so.*) continue ;;
  esac
  if [ "${path%/*}" != "$lib" ]; then
    echo "FAIL: $name comes from $path, not from $lib" >&2
    status=1
  fi
done < <(ldd "$crosscheck")
"$crosscheck" --help >/dev/null || { echo "FAIL: crosscheck --help exits $?" >&2; status=1; }
exit $status
