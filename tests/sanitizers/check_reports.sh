#!/usr/bin/env bash
# Fails when a sanitizer wrote a report into FOLDER during the run, and prints every report.
# A report goes to a file (log_path) so that processes whose exit status no test reads, such as
# the app a desktop or end-to-end test stops, are caught too.
# Usage: check_reports.sh FOLDER
set -euo pipefail
folder="$1"
shopt -s nullglob
reports=("$folder"/*)
[ ${#reports[@]} -eq 0 ] && exit 0
for report in "${reports[@]}"; do
  echo "==== $report"
  cat "$report"
done
echo "${#reports[@]} sanitizer report(s) in $folder" >&2
exit 1
