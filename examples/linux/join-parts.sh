#!/bin/bash
# join-parts.sh: joins the .cap files of the folder in/ into joined.cap, by
# the numbers in their names, 1000 files a part: part1.cap (log part1.log),
# part2.cap (log part2.log)..., then the parts (log joined.log).
shopt -s nullglob
files=(in/*.cap)
if [ ${#files[@]} -eq 0 ]; then
  echo 'No .cap file in the folder "in". Nothing was done.'
  exit 1
fi
mapfile -t files < <(printf '%s\n' "${files[@]}" | sort -V)
size=1000
failed=0
# join_part DEST LOG NAME...: one run, its report and exit code into LOG, checked.
join_part() {
  local dest=$1 log=$2
  shift 2
  capjoin "$dest" "$@" | iconv -c -f CP932 -t UTF-8 > "$log"
  local status=${PIPESTATUS[0]}
  echo "exit code: $status" >> "$log"
  local read
  read=$(grep -c 'から読み取っています' "$log")
  echo "$log: $# files named, $read read, exit code $status."
  grep '警告\|注意' "$log" && failed=1
  if [ "$status" -ne 0 ] || [ "$read" -ne $# ]; then failed=1; fi
}
parts=()
for ((i = 0; i < ${#files[@]}; i += size)); do
  part=part$((${#parts[@]} + 1))
  join_part "$part.cap" "$part.log" "${files[@]:i:size}"
  parts+=("$part.cap")
done
join_part joined.cap joined.log "${parts[@]}"
echo
if [ $failed -eq 0 ]; then
  echo "OK: joined.cap is complete."
else
  echo "*** NOT OK: read the logs above before using joined.cap ***"
  exit 1
fi
