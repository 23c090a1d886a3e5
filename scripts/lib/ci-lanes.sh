# Sourced by .ci/run and scripts/ci-full: steps grouped in lanes, timed, and
# a table of them at the end.
#
#   lane NAME SHARE FUNCTION   runs FUNCTION, whose steps are `step TITLE
#                              COMMAND...`, as the lane NAME with SHARE
#                              percent of the processors' jobs
#   run_lanes                  runs the lanes side by side when the machine
#                              has CI_PARALLEL_CORES processors (default 6) or
#                              more, each into build-ci/NAME.log, otherwise one
#                              after the other on the terminal; then prints
#                              the table and fails if any step failed
#
# A step that fails ends its lane (the later steps are listed as skipped);
# the other lanes go on.

ci_dir=$PWD/build-ci
mkdir -p "$ci_dir"
ci_table=$ci_dir/steps.tsv
: >"$ci_table"
ci_started=$(date +%s.%N)
ci_lanes=()
ci_cores=$(nproc)

# Sets ci_cpu to the CPU seconds (user and system) of this shell's finished
# children. `times` must run in this shell itself, not in a subshell of a
# command substitution, whose children are its own.
read_children_cpu() {
  local file=$ci_dir/.times.$BASHPID
  times >"$file"
  ci_cpu=$(awk 'NR == 2 {
    total = 0
    for (i = 1; i <= 2; i++) { split($i, part, /[ms]/); total += part[1] * 60 + part[2] }
    print total
  }' "$file")
  rm -f "$file"
}

step() {
  local title=$1 start cpu status=0
  shift
  if [ -n "${ci_lane_failed:-}" ]; then
    printf '%s\t%s\t0\t0\tskipped\n' "$ci_lane" "$title" >>"$ci_table"
    return 0
  fi
  printf '\n=== %s: %s\n' "$ci_lane" "$title"
  start=$(date +%s.%N)
  read_children_cpu
  cpu=$ci_cpu
  "$@" || status=$?
  read_children_cpu
  awk -v lane="$ci_lane" -v title="$title" -v start="$start" -v end="$(date +%s.%N)" \
    -v cpu0="$cpu" -v cpu1="$ci_cpu" -v status="$status" \
    'BEGIN { printf "%s\t%s\t%.0f\t%.0f\t%s\n", lane, title, end - start, cpu1 - cpu0, status }' \
    >>"$ci_table"
  if [ $status -ne 0 ]; then
    echo "=== $ci_lane: $title failed (exit $status); the lane's later steps are skipped" >&2
    ci_lane_failed=1
  fi
}

lane() { ci_lanes+=("$1:$2:$3"); }

# Runs one lane in a subshell of its own; it fails when one of its steps did.
run_lane() {
  local name=$1 share=$2 function=$3 parallel=$4
  (
    ci_lane=$name
    ci_lane_failed=""
    if [ "$parallel" = 1 ]; then
      JOBS=$(((ci_cores * share + 99) / 100))
      TEST_JOBS=$((JOBS * 3))
      export JOBS TEST_JOBS
    fi
    "$function"
    [ -z "$ci_lane_failed" ]
  )
}

print_table() {
  local finished
  finished=$(date +%s.%N)
  echo
  echo "=== Steps ($ci_cores processors; lanes $([ "$1" = 1 ] && echo side by side || echo in turn))"
  awk -F'\t' -v started="$ci_started" -v finished="$finished" '
    { rows[NR] = $0; cpu += $4; if ($5 != "0") failed++ }
    END {
      printf "%-8s %-72s %7s %7s  %s\n", "lane", "step", "wall s", "CPU s", "status"
      for (i = 1; i <= NR; i++) {
        split(rows[i], f, "\t")
        state = f[5] == "0" ? "passed" : f[5] == "skipped" ? "skipped" : "FAILED (" f[5] ")"
        printf "%-8s %-72s %7d %7d  %s\n", f[1], f[2], f[3], f[4], state
      }
      printf "%-8s %-72s %7d %7d  %d steps, %d not passed\n", "all", "(wall: from the start to the end of the run)",
             finished - started, cpu, NR, failed
    }' "$ci_table"
}

run_lanes() {
  local parallel=0 entry name share function status=0 failed=()
  [ "$ci_cores" -ge "${CI_PARALLEL_CORES:-6}" ] && [ ${#ci_lanes[@]} -gt 1 ] && parallel=1
  if [ $parallel = 1 ]; then
    local -A pids
    for entry in "${ci_lanes[@]}"; do
      IFS=: read -r name share function <<<"$entry"
      echo "lane $name: its log is $ci_dir/$name.log"
      run_lane "$name" "$share" "$function" 1 >"$ci_dir/$name.log" 2>&1 &
      pids[$name]=$!
    done
    for entry in "${ci_lanes[@]}"; do
      IFS=: read -r name share function <<<"$entry"
      if wait "${pids[$name]}"; then
        echo "lane $name passed"
      else
        failed+=("$name")
        echo "lane $name FAILED; the end of $ci_dir/$name.log:"
        tail -n 80 "$ci_dir/$name.log"
      fi
    done
  else
    for entry in "${ci_lanes[@]}"; do
      IFS=: read -r name share function <<<"$entry"
      run_lane "$name" "$share" "$function" 0 || failed+=("$name")
    done
  fi
  print_table $parallel
  if [ ${#failed[@]} -gt 0 ]; then
    echo "failed lanes: ${failed[*]}" >&2
    status=1
  fi
  return $status
}
