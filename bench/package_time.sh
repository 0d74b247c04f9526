#!/usr/bin/env bash
# Benchmark of a package without limits.time_limit: 10 submissions x 30
# tests, one of them too slow (it spins on every test). crosscheck runs the
# submissions that bound the limit first, derives the limit, and runs the
# others under limit x time_limit_to_tle; the whole run at -j 2 must take at
# most 1.5 x (the accepted submissions' CPU time + limit x margin per test
# of the too-slow submission). Prints the figures and PASS or FAIL (exit 1).
# Usage: bench/package_time.sh [BIN_DIR]   (default: build/bin)
set -euo pipefail
bin=$(cd "${1:-build/bin}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pkg="$work/timed"
mkdir -p "$pkg/data/secret" "$pkg/submissions"/{accepted,wrong_answer,run_time_error,time_limit_exceeded}
printf 'name: timed\nlimits:\n  time_resolution: 0.25\n' > "$pkg/problem.yaml"
for ((i = 1; i <= 30; i++)); do
  t=$(printf '%02d' "$i")
  echo "$i" > "$pkg/data/secret/$t.in"
  echo "$i" > "$pkg/data/secret/$t.ans"
done
# Four accepted submissions that compute for 50 ms, and five fast others.
for k in 1 2 3 4; do
  printf 'import time\nt = time.process_time()\nwhile time.process_time() - t < 0.05:\n    pass\nprint(input())\n' \
    > "$pkg/submissions/accepted/spin$k.py"
done
for k in 1 2 3; do printf '#!/bin/sh\necho 0\n' > "$pkg/submissions/wrong_answer/zero$k"; done
for k in 1 2; do printf '#!/bin/sh\nexit 3\n' > "$pkg/submissions/run_time_error/exit$k"; done
chmod +x "$pkg"/submissions/wrong_answer/* "$pkg"/submissions/run_time_error/*
printf 'while True:\n    pass\n' > "$pkg/submissions/time_limit_exceeded/forever.py"

"$bin/crosscheck" -j 2 run "$pkg" > /dev/null 2>&1 || true  # builds nothing; warms the page cache
start=$(date +%s.%N)
status=0
"$bin/crosscheck" -j 2 --json run "$pkg" > "$work/run.json" 2> "$work/err.txt" || status=$?
end=$(date +%s.%N)
if [ "$status" -ne 0 ]; then
  echo "crosscheck ended with status $status:" >&2
  cat "$work/err.txt" >&2
  exit 1
fi
python3 - "$work/run.json" "$start" "$end" <<'PY'
import json, sys
doc = json.load(open(sys.argv[1]))
problem = doc["problems"][0]
wall = float(sys.argv[3]) - float(sys.argv[2])
limit = problem["time_limit"]
margin = 1.5
accepted_cpu = sum(r["seconds"] for t in problem["tests"] for r in t["runs"]
                   if r["program"].startswith("accepted/"))
tests = len(problem["tests"])
bound = 1.5 * (accepted_cpu + limit * margin * tests)
print(f"derived limit {limit:g} s, margin {margin:g}, {tests} tests")
print(f"accepted CPU {accepted_cpu:.2f} s; too-slow submission at limit x margin: {limit * margin * tests:.2f} s")
print(f"whole run -j 2: {wall:.2f} s; bound 1.5 x ({accepted_cpu:.2f} + {limit * margin * tests:.2f}) = {bound:.2f} s; ratio {wall / bound:.2f}")
print("PASS" if wall <= bound and doc["expectations_met"] else "FAIL")
sys.exit(0 if wall <= bound and doc["expectations_met"] else 1)
PY
