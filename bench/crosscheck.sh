#!/usr/bin/env bash
# Benchmark of crosscheck.
#  1. Overhead per run: one fast solver run N times on the same test, from a
#     plain shell loop (start, feed the test from a file, discard the answer)
#     and from crosscheck -j 1 (start through its launcher in a fresh working
#     directory, feed, collect both streams, compare, render); the difference
#     per run is what crosscheck adds. Beside it, the solver's peak memory as
#     crosscheck reports it and as runstat measures it.
#  2. Speed-up of -j 2 over -j 1 on the full cross-check of all problems
#     (best of three runs each), beside two references: how well the
#     machine itself starts processes in parallel (two shell loops of
#     /bin/true against one), which bounds any runner of many short runs,
#     and crosscheck on a compute-bound matrix (primes4 on one slow test).
#  3. Per-run cost against its bounds: a trivial problem of 1,000 tests x 2
#     programs through crosscheck run -j 1, against a bare loop of
#     posix_spawn + waitpid of the same programs (bench/spawn_loop.cpp);
#     -j 2 against two bare loops side by side; and crosscheck stress
#     --runs 500 -j 1 (a generator and two programs) against a plain shell
#     stress loop doing the same with cmp. Each as a ratio. The runs go once
#     behind every wall this machine gives (cgroups, resource limits; see
#     `crosscheck doctor`), once with the run store off (--store-size 0: what
#     writing a record per run costs) and once with --no-walls, to show what
#     walls cost.
#  4. Runs reused: a problem of 5 programs x 40 tests (each run ~30 ms of
#     CPU) through run -j 1 with an empty run store, again after editing one
#     program (target: at most 1/5 of the first run + 10 % of it), and again
#     with nothing changed (target: at most 5 % of the first run).
# Every other run here is `run --fresh`: it measures runs made, not kept ones.
# Usage: bench/crosscheck.sh [BIN_DIR]   (default: build/bin)
# CROSSCHECK_BENCH_SECTIONS=3,4 runs only those of the "# N." sections of this script
# (1 overhead, 2 speed-up, 3 bounds, 4 interactive, 5 runs reused; default: all).
set -euo pipefail
bin=$(cd "${1:-build/bin}" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)
n=${CROSSCHECK_BENCH_RUNS:-400}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sections=${CROSSCHECK_BENCH_SECTIONS:-1,2,3,4,5}
section() { [[ ",$sections," == *",$1,"* ]]; }
now() { date +%s.%N; }
ms() { awk -v a="$1" -v b="$2" -v n="$3" 'BEGIN { printf "%.3f", (b - a) * 1000 / n }'; }

printf '%-44s %12s\n' "measure" "value"

# 1. Overhead per run, on radix2 with a one-line test.
if section 1; then
mkdir -p "$work/problems/one"
printf '5 1 11 1 1\n' > "$work/test.in"
{
  echo "programs radix2"
  for ((i = 0; i < n; i++)); do echo "input 5 1 11 1 1"; done
} > "$work/problems/one/manifest"

start=$(now)
for ((i = 0; i < n; i++)); do "$bin/radix2" < "$work/test.in" > /dev/null; done
end=$(now)
direct=$(ms "$start" "$end" "$n")

start=$(now)
"$bin/crosscheck" --problems "$work/problems" --bin "$bin" -j 1 run --fresh one > /dev/null
end=$(now)
tool=$(ms "$start" "$end" "$n")
"$bin/crosscheck" --problems "$work/problems" --bin "$bin" -j 1 --json run --fresh one > "$work/one.json"
inner=$(awk -F': ' '/"wall_seconds"/ { s += $2; c++ } END { printf "%.3f", s * 1000 / c }' "$work/one.json")
# The memory column: radix2's peak as crosscheck reports it, and as measured
# by runstat, which starts it directly from a small process.
shown=$(awk -F': ' '/"max_rss_kb"/ { v = $2 + 0; if (v > m) m = v } END { print m }' "$work/one.json")
own=$("$bin/runstat" -i "$work/test.in" "$bin/radix2" 2>&1 | awk '{ print $3 }')
printf '%-44s %9s ms\n' "radix2 per run, direct from a shell loop" "$direct"
printf '%-44s %9s ms\n' "radix2 per run, through crosscheck -j 1" "$tool"
printf '%-44s %9s ms\n' "  of which the run itself (spawn to reap)" "$inner"
# Against the shell loop the overhead can come out negative: bash forks a
# copy of itself before each exec, crosscheck starts runs with posix_spawn.
printf '%-44s %9s ms\n' "overhead per run (crosscheck - direct)" "$(awk -v a="$tool" -v b="$direct" 'BEGIN { printf "%.3f", a - b }')"
printf '%-44s %9s ms\n' "overhead per run beyond the run itself" "$(awk -v a="$tool" -v b="$inner" 'BEGIN { printf "%.3f", a - b }')"
printf '%-44s %9s KB\n' "radix2 peak memory, as crosscheck shows it" "$shown"
printf '%-44s %9s KB\n' "radix2 peak memory, from runstat" "$own"
fi

# 2. Speed-up on the full cross-check.
if section 2; then
best() {
  local j=$1 best=""
  for _ in 1 2 3; do
    local s e t
    s=$(now)
    "$bin/crosscheck" --problems "$here/problems" --bin "$bin" -j "$j" run --fresh > /dev/null || true
    e=$(now)
    t=$(awk -v a="$s" -v b="$e" 'BEGIN { printf "%.3f", b - a }')
    if [[ -z "$best" ]] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; fi
  done
  echo "$best"
}
j1=$(best 1)
j2=$(best 2)

# References for the speed-up.
spawn_loop() { for ((i = 0; i < $1; i++)); do /bin/true; done; }
start=$(now); spawn_loop 400; mid=$(now); spawn_loop 200 & spawn_loop 200 & wait; end=$(now)
spawn_speedup=$(awk -v a="$start" -v b="$mid" -v c="$end" 'BEGIN { printf "%.2f", (b - a) / (c - b) }')
mkdir -p "$work/problems/heavy"
{
  echo "programs primes4"
  for ((i = 0; i < 16; i++)); do echo "input 100 29"; done
} > "$work/problems/heavy/manifest"
heavy() {
  local s e
  s=$(now)
  "$bin/crosscheck" --problems "$work/problems" --bin "$bin" -j "$1" run --fresh heavy > /dev/null
  e=$(now)
  awk -v a="$s" -v b="$e" 'BEGIN { printf "%.3f", b - a }'
}
h1=$(heavy 1)
h2=$(heavy 2)
runs=$("$bin/crosscheck" --problems "$here/problems" --bin "$bin" --json run --fresh 2>/dev/null |
  grep -c '"ran": true' || true)
peak=$("$bin/runstat" "$bin/crosscheck" --problems "$here/problems" --bin "$bin" -j 2 run --fresh 2>&1 >/dev/null | tail -1)
printf '%-44s %10s s\n' "full cross-check, -j 1 ($runs runs)" "$j1"
printf '%-44s %10s s\n' "full cross-check, -j 2" "$j2"
printf '%-44s %11sx\n' "speed-up of -j 2 over -j 1" "$(awk -v a="$j1" -v b="$j2" 'BEGIN { printf "%.2f", a / b }')"
printf '%-44s %11sx\n' "  reference: /bin/true, 2 loops over 1" "$spawn_speedup"
printf '%-44s %11sx\n' "  reference: primes4 x16 (compute-bound)" "$(awk -v a="$h1" -v b="$h2" 'BEGIN { printf "%.2f", a / b }')"
printf '%-44s %s\n' "crosscheck -j 2 itself (runstat)" "$peak"
fi

# 3. Per-run cost against the bare process start.
seconds_of() {
  local s e
  s=$(now)
  "$@" > /dev/null
  e=$(now)
  awk -v a="$s" -v b="$e" 'BEGIN { printf "%.3f", b - a }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
if section 3; then
printf '5 1 11 1 1\n' > "$work/test.in"
c++ -O2 -o "$work/spawn_loop" "$here/bench/spawn_loop.cpp"
mkdir -p "$work/problems/trivial"
c++ -O2 -static -o "$work/problems/trivial/tiny_gen" "$here/bench/tiny_gen.cpp"
{
  echo "programs radix1 radix2"
  echo "stress gen ./tiny_gen"
  for ((i = 0; i < 1000; i++)); do echo "input 1 $i 2 3 4"; done
} > "$work/problems/trivial/manifest"
bare=$(seconds_of "$work/spawn_loop" 1000 "$work/test.in" "$bin/radix1" "$bin/radix2")
run1=$(seconds_of "$bin/crosscheck" --problems "$work/problems" --bin "$bin" -j 1 run --fresh trivial)
two_loops() { "$work/spawn_loop" 500 "$work/test.in" "$bin/radix1" "$bin/radix2" &
              "$work/spawn_loop" 500 "$work/test.in" "$bin/radix1" "$bin/radix2"; wait; }
bare2=$(seconds_of two_loops)
run2=$(seconds_of "$bin/crosscheck" --problems "$work/problems" --bin "$bin" -j 2 run --fresh trivial)
nostore_run1=$(seconds_of "$bin/crosscheck" --problems "$work/problems" --bin "$bin" -j 1 run --fresh --store-size 0 trivial)
nostore_run2=$(seconds_of "$bin/crosscheck" --problems "$work/problems" --bin "$bin" -j 2 run --fresh --store-size 0 trivial)
bare_run1=$(seconds_of "$bin/crosscheck" --no-walls --problems "$work/problems" --bin "$bin" -j 1 run --fresh trivial)
bare_run2=$(seconds_of "$bin/crosscheck" --no-walls --problems "$work/problems" --bin "$bin" -j 2 run --fresh trivial)
shell_stress() {
  local g="$work/problems/trivial/tiny_gen"
  for ((i = 1; i <= 500; i++)); do
    "$g" "$i" $((1 + i / 25)) > "$work/s.in"
    "$bin/radix1" < "$work/s.in" > "$work/s.1"
    "$bin/radix2" < "$work/s.in" > "$work/s.2"
    cmp -s "$work/s.1" "$work/s.2" || break
  done
}
loop=$(seconds_of shell_stress)
stress=$(seconds_of "$bin/crosscheck" --problems "$work/problems" --bin "$bin" -j 1 stress trivial --runs 500)

printf '%-44s %10s s\n' "bare posix_spawn loop, 2,000 runs" "$bare"
printf '%-44s %10s s\n' "crosscheck run -j 1, 1,000 tests x 2" "$run1"
printf '%-44s %11sx   (target <= 1.3, walls on)\n' "  run -j 1 / bare loop" "$(ratio "$run1" "$bare")"
printf '%-44s %10s s\n' "crosscheck run -j 1 --store-size 0" "$nostore_run1"
printf '%-44s %11sx   (the run store off)\n' "  run -j 1 --store-size 0 / bare loop" "$(ratio "$nostore_run1" "$bare")"
printf '%-44s %10s s\n' "crosscheck run -j 1 --no-walls" "$bare_run1"
printf '%-44s %11sx\n' "  run -j 1 --no-walls / bare loop" "$(ratio "$bare_run1" "$bare")"
printf '%-44s %10s s\n' "two bare loops side by side" "$bare2"
printf '%-44s %10s s\n' "crosscheck run -j 2" "$run2"
printf '%-44s %11sx   (target <= 1.3, walls on)\n' "  run -j 2 / two bare loops" "$(ratio "$run2" "$bare2")"
printf '%-44s %10s s\n' "crosscheck run -j 2 --store-size 0" "$nostore_run2"
printf '%-44s %11sx   (the run store off)\n' "  run -j 2 --store-size 0 / two bare loops" "$(ratio "$nostore_run2" "$bare2")"
printf '%-44s %10s s\n' "crosscheck run -j 2 --no-walls" "$bare_run2"
printf '%-44s %11sx\n' "  run -j 2 --no-walls / two bare loops" "$(ratio "$bare_run2" "$bare2")"
printf '%-44s %10s s\n' "shell stress loop, 500 runs" "$loop"
printf '%-44s %10s s\n' "crosscheck stress --runs 500 -j 1" "$stress"
printf '%-44s %11sx   (target >= 1.5)\n' "  shell loop / stress" "$(ratio "$loop" "$stress")"
fi

# 4. An interactive run against the bare bound: a trivial submission and
# interactor (one question, one answer, C++) 300 times through `run -j 1`,
# against bench/pipe_pair_loop.cpp starting the same two with a pipe pair.
if section 4; then
ia="$work/problems/talk"
mkdir -p "$ia"
printf '#include <stdio.h>\nint main(void) { int x; puts("? 1"); fflush(stdout); if (scanf("%%d", &x) != 1) return 1; printf("! %%d\\n", x); return 0; }\n' >"$ia/sub.c"
printf '#include <stdio.h>\nint main(int c, char** v) { char q[8]; int y; if (c < 4 || scanf("%%7s %%d", q, &y) != 2) return 1; puts("5"); fflush(stdout); if (scanf("%%7s %%d", q, &y) != 2) return 43; return y == 5 ? 42 : 43; }\n' >"$ia/int.c"
cc -O2 -static -o "$ia/sub" "$ia/sub.c" && cc -O2 -static -o "$ia/int" "$ia/int.c"
{ echo "programs ./sub"; echo "interactor ./int"
  for ((i = 0; i < 300; i++)); do echo "input $i"; done; } >"$ia/manifest"
c++ -O2 -o "$work/pipe_pair_loop" "$here/bench/pipe_pair_loop.cpp"
echo 5 >"$work/talk.in"; mkdir -p "$work/talk-feedback"
bare_talk=$(seconds_of "$work/pipe_pair_loop" 300 "$work/talk.in" "$work/talk-feedback" "$ia/sub" "$ia/int")
run_talk=$(seconds_of "$bin/crosscheck" --problems "$work/problems" --bin "$bin" -j 1 run --fresh talk)
printf '%-44s %10s s\n' "bare pipe-pair loop, 300 x 2 processes" "$bare_talk"
printf '%-44s %10s s\n' "crosscheck -j 1, 300 interactive runs" "$run_talk"
printf '%-44s %11sx   (target <= 1.5)\n' "  run / bare pipe pair" "$(ratio "$run_talk" "$bare_talk")"
fi

# 5. Runs reused (and the JVM's start).
if section 5; then
k=5
mkdir -p "$work/problems/kept"
{
  printf 'programs'; for ((p = 1; p <= k; p++)); do printf ' ./p%d.sh' "$p"; done; echo
  echo "main ./p1.sh"
  for ((i = 1; i <= 40; i++)); do echo "input $i"; done
} > "$work/problems/kept/manifest"
for ((p = 1; p <= k; p++)); do
  printf '#!/bin/sh\nread x\ni=0\nwhile [ $i -lt 15000 ]; do i=$((i + 1)); done\necho "$x"\n' > "$work/problems/kept/p$p.sh"
  chmod +x "$work/problems/kept/p$p.sh"
done
kept_run() { seconds_of "$bin/crosscheck" --problems "$work/problems" --cache "$work/store-cache" -j 1 run kept; }
kept_first=$(kept_run)
echo "# edited" >> "$work/problems/kept/p3.sh"
kept_edit=$(kept_run)
kept_same=$(kept_run)
printf '%-44s %10s s\n' "run -j 1, $k programs x 40 tests, store empty" "$kept_first"
printf '%-44s %10s s\n' "  again after editing one program" "$kept_edit"
printf '%-44s %11sx   (target <= %.2f: 1/%d + 0.10)\n' "  edited / first" "$(ratio "$kept_edit" "$kept_first")" \
  "$(awk -v k=$k 'BEGIN { print 1 / k + 0.10 }')" "$k"
printf '%-44s %10s s\n' "  again with nothing changed" "$kept_same"
printf '%-44s %11sx   (target <= 0.05)\n' "  unchanged / first" "$(ratio "$kept_same" "$kept_first")"

# The JVM's start per run: a Java sum and the same sum in C through
# crosscheck -j 1 on 20 tests; the difference per run is what the JVM costs.
if command -v javac >/dev/null && command -v java >/dev/null; then
  jvm="$work/jvm"
  mkdir -p "$jvm"
  printf 'public class Sum { public static void main(String[] a) { java.util.Scanner s = new java.util.Scanner(System.in); long t = 0; while (s.hasNextLong()) t += s.nextLong(); System.out.println(t); } }\n' >"$jvm/Sum.java"
  printf '#include <stdio.h>\nint main(void) { long long a, t = 0; while (scanf("%%lld", &a) == 1) t += a; printf("%%lld\\n", t); return 0; }\n' >"$jvm/sum.c"
  { echo "program c sum.c"; echo "program java Sum.java"; echo "main c"
    for ((i = 1; i <= 20; i++)); do echo "input $i 2"; done; } >"$jvm/manifest"
  "$bin/crosscheck" --cache "$work/jvm-cache" -j 1 run "$jvm" >/dev/null 2>&1  # builds, not timed
  cpu_of() { "$bin/crosscheck" --cache "$work/jvm-cache" -j 1 --json run --fresh "$jvm" 2>/dev/null |
    python3 -c "import json,sys; t=json.load(sys.stdin)['problems'][0]['tests']; print('%.4f' % (sum(x['runs'][$1]['seconds'] for x in t) / len(t)))"; }
  c_cpu=$(cpu_of 0)
  java_cpu=$(cpu_of 1)
  printf '%-44s %10s s\n' "C sum, CPU per run" "$c_cpu"
  printf '%-44s %10s s\n' "Java sum, CPU per run (the JVM's start)" "$java_cpu"
fi
fi
