#!/usr/bin/env bash
# fuzz/run.sh SECONDS: builds the libFuzzer targets (preset `fuzz`, clang,
# build-fuzz/) and runs each for SECONDS over its corpus, seeded from the
# checked-in manifests and approved files. Fails on any crash, sanitizer
# report, failed property, timeout or memory blow-up; the input that caused
# it is left in build-fuzz/fuzz/artifacts/.
set -euo pipefail
seconds=${1:?usage: fuzz/run.sh SECONDS}
cd "$(dirname "$0")/.."
command -v clang++ >/dev/null || scripts/install-deps.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc 2>/dev/null || echo 2)"
out=build-fuzz/fuzz
mkdir -p "$out/artifacts"
rm -f "$out"/*.summary
# One target's campaign; its summary goes to $out/$target.summary.
fuzz_one() {
  local target=$1 corpus="$out/corpus/$1" seeds
  mkdir -p "$corpus" "$out/seeds/$target"
  case $target in
    fuzz_approved) seeds=(problems/*/approved) ;;
    fuzz_validators) seeds=(fuzz/seeds/*.in problems/cycle/tests/*.in) ;;
    fuzz_package) seeds=(tests/crosscheck/fixtures/packages/*/problem.yaml) ;;
    *) seeds=(problems/*/manifest) ;;
  esac
  for s in "${seeds[@]}"; do
    cp "$s" "$out/seeds/$target/$(basename "$(dirname "$s")")-$(basename "$s")"
  done
  if "$out/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -artifact_prefix="$out/artifacts/$target-" -print_final_stats=1 \
    "$corpus" "$out/seeds/$target" 2>"$out/$target.log"; then
    grep -E '^stat::number_of_executed_units|^#[0-9]+ *DONE' "$out/$target.log" | tail -2 >"$out/$target.summary"
  else
    { tail -40 "$out/$target.log"
      echo "fuzz/run.sh: $target failed (log: $out/$target.log)"; } >"$out/$target.summary"
    return 1
  fi
}

# The targets run side by side, as many at a time as there are cores; their
# summaries are printed in a fixed order.
targets=(fuzz_manifest fuzz_approved fuzz_text fuzz_package fuzz_validators)
width=$(nproc 2>/dev/null || echo 1)
failed=0
for ((i = 0; i < ${#targets[@]}; i += width)); do
  pids=()
  for target in "${targets[@]:i:width}"; do
    fuzz_one "$target" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
done
for target in "${targets[@]}"; do
  echo "== $target: ${seconds}s"
  cat "$out/$target.summary"
done
if [ "$failed" -ne 0 ]; then
  echo "fuzz/run.sh: a target failed (see above)" >&2
  exit 1
fi
echo "fuzz/run.sh: no crash in ${seconds}s per target"
