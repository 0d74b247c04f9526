#!/usr/bin/env bash
# crosscheck's library is compiled as a few unity sources: several .cpp files
# pasted into one. File-local functions of two files then meet. With the same
# signature they fail to compile, but with different ones they become
# overloads, and a call may silently take the other file's function (a
# read_small(const char*) would catch read_small("/proc/self/mountinfo") meant
# for a read_small(const std::string&)). So a name of a function defined in a
# source file and declared in no header is defined in one file only.
#
#   unity_names_test.sh CROSSCHECK_SOURCE_DIR
# Prints every name defined in two files and fails; silent when all differ.
set -uo pipefail
root=${1:?usage: unity_names_test.sh CROSSCHECK_SOURCE_DIR}
cd "$root" || exit 2

# Names a header declares are shared on purpose (one definition, many uses).
declared=$(find . -name '*.h' -exec perl -ne 'print "$1\n" while /\b([A-Za-z_]\w*)\s*\(/g' {} + | sort -u)

# Function definitions at file scope: a line at column 0 naming an unqualified
# function and not ending a declaration. The launcher and main.cpp are
# programs of their own, not part of the library.
definitions=$(find . -name '*.cpp' ! -path './launcher/*' ! -name main.cpp | sort |
  while IFS= read -r file; do
    perl -ne 'print "$1 '"${file#./}"'\n"
      if /^(?!(?:return|else|if|for|while|switch|case|namespace|using|typedef)\b)[A-Za-z_][\w:<>,*& ]*?[ *&](\w+)\s*\((?!.*;\s*$)/' "$file" |
      sort -u
  done)

status=0
while read -r name count; do
  grep -qxF "$name" <<<"$declared" && continue
  echo "$name is defined in $count files: $(awk -v n="$name" '$1 == n { printf "%s ", $2 }' <<<"$definitions")"
  status=1
done < <(awk '{ print $1 }' <<<"$definitions" | sort | uniq -c | awk '$1 > 1 { print $2, $1 }')
exit $status
