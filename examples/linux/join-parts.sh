#!/bin/bash
# join-parts.sh [FOLDER]: joins the .cap files of FOLDER (default: in), by the
# numbers in their names, into joined.cap beside this script, wherever it is
# started from, always in parts of 1000 files at most: part1.cap with
# part1.log, part2.cap..., then the parts into joined.cap (join.log), in parts
# of parts when there are more than 1000 parts. The reports are converted to
# UTF-8; each log ends with the numbered list of the files of its run.
size=1000 # the files that a run takes at most; 0: as many as a command line holds
cd -- "$(dirname -- "${BASH_SOURCE[0]}")" || exit 1
folder=${1:-in}
shopt -s nullglob dotglob nocasematch
# A capture is a file whose own extension is .cap, in any case, and not hidden.
captures=()
others=()
for path in "$folder"/*; do
  [ -d "$path" ] && continue
  name=${path##*/}
  if [[ $name == *.cap && $name != .* ]]; then captures+=("$path"); else others+=("$name"); fi
done
shopt -u nocasematch
if [ ${#captures[@]} -eq 0 ]; then
  echo "No .cap file in the folder \"$folder\". Nothing was done."
  exit 1
fi
mapfile -d '' -t captures < <(printf '%s\0' "${captures[@]}" | sort -z -V -f)
echo "Folder: $(cd -- "$folder" && pwd)"
# What a command line holds: the system's limit, less the environment.
room=$(($(getconf ARG_MAX) - $(env | wc -c) - 8 * $(env | wc -l) - 4096))
failed=0
first=1
# run DEST LOG WHOLE NAME...: one run, its report, standard error and exit code
# into LOG, and its checks. WHOLE 1 shows the log as it is written; 0 shows
# each line with a tag after the reading line of the file it came from, each
# after its number in LOG.
run() {
  local dest=$1 log=$2 whole=$3 status read
  shift 3
  if [ "$whole" -eq 1 ]; then
    capjoin "$dest" "$@" 2>&1 | iconv -c -f CP932 -t UTF-8 | tee "$log"
    status=${PIPESTATUS[0]}
    echo "exit code: $status" | tee -a "$log"
    echo
  else
    capjoin "$dest" "$@" 2>&1 | iconv -c -f CP932 -t UTF-8 > "$log"
    status=${PIPESTATUS[0]}
    echo "exit code: $status" >> "$log"
  fi
  read=$(grep -c 'から読み取っています' "$log")
  echo "$log: $# files named, $read read, exit code $status."
  if [ "$status" -ne 0 ] || [ "$read" -ne $# ]; then failed=1; fi
  # The tags anywhere in a line, but in the lines that carry a name (the
  # creating line and each reading line); and the first file opens the join
  # with its version record: its notice stands before the second reading line.
  awk -v whole="$whole" -v first="$first" -v name="$log" '
    index($0, "から読み取っています") { if (++reads == 2) second = FNR; reading = FNR ":" $0; shown = 0; next }
    FNR == 1 && /^作成ファイル .* を開いています\.\.\.$/ { next }
    !notice && index($0, "成功通知: バージョンレコードを検出し") { notice = FNR }
    index($0, "失敗警告: ") || index($0, "  注意  : ") || index($0, "  警告  : ") {
      tagged = 1
      if (!whole && !shown && reading != "") { print reading; shown = 1 }
      if (!whole) print FNR ":" $0
    }
    END {
      if (first && (!notice || (second && notice > second))) {
        print name ": the first file has no version record."
        tagged = 1
      }
      exit tagged
    }' "$log" || failed=1
  first=0
  # The names as given, readable where the report's conversion garbles them.
  { echo "files of this run, in the order read:"; local i=0 source
    for source in "$@"; do i=$((i + 1)); echo "$i: $source"; done; } >> "$log"
}
# groups NAME...: where each run of NAME... starts, and where the last ends.
groups() {
  local LC_ALL=C source length=0 count=0
  starts=(0)
  for source in "$@"; do
    if ((count > 0 && (length + ${#source} + 9 > room || (size > 0 && count == size)))); then
      starts+=($((${starts[-1]} + count)))
      length=0
      count=0
    fi
    length=$((length + ${#source} + 9))
    count=$((count + 1))
  done
  starts+=($#)
}
level=("${captures[@]}")
part=0
groups "${level[@]}"
if [ ${#starts[@]} -eq 2 ] && [ "$size" -eq 0 ]; then
  run joined.cap join.log 1 "${level[@]}"
else
  while :; do
    next=()
    for ((g = 0; g + 1 < ${#starts[@]}; g++)); do
      part=$((part + 1))
      run "part$part.cap" "part$part.log" 0 "${level[@]:starts[g]:starts[g + 1] - starts[g]}"
      next+=("part$part.cap")
    done
    level=("${next[@]}")
    groups "${level[@]}"
    [ ${#starts[@]} -eq 2 ] && break
  done
  run joined.cap join.log 0 "${level[@]}"
  echo
fi
for name in "${others[@]}"; do echo "not joined: $name"; done
if [ $failed -eq 0 ]; then
  echo "OK: joined.cap is complete."
else
  [ $part -eq 0 ] && logs=join.log || logs="the logs above"
  echo "*** NOT OK: read $logs before using joined.cap ***"
  exit 1
fi
