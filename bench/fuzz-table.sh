#!/usr/bin/env bash
# Sums bench/fuzz-runs.tsv per harness into the Markdown table of docs/fuzzing.md: total
# executions, total time (seconds x cores, in core-minutes) and findings.
set -euo pipefail
cd "$(dirname "$0")/.."
awk -F'\t' 'NR > 1 {
    if (!($2 in execs)) order[n++] = $2
    execs[$2] += $5; core[$2] += $3 * $4; found[$2] += $6; runs[$2]++
  }
  END {
    print "| harness | runs | executions | core-minutes | findings |"
    print "|---|---:|---:|---:|---:|"
    for (i = 0; i < n; i++) {
      h = order[i]
      printf "| %s | %d | %d | %.0f | %d |\n", h, runs[h], execs[h], core[h] / 60, found[h]
    }
  }' bench/fuzz-runs.tsv
