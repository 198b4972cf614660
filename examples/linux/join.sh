#!/bin/bash
# join.sh: joins the .cap files of the folder in/ into joined.cap, by the
# numbers in their names. The report and the exit code go to join.log.
shopt -s nullglob
files=(in/*.cap)
if [ ${#files[@]} -eq 0 ]; then
  echo 'No .cap file in the folder "in". Nothing was done.'
  exit 1
fi
mapfile -t files < <(printf '%s\n' "${files[@]}" | sort -V)
capjoin joined.cap "${files[@]}" | iconv -c -f CP932 -t UTF-8 | tee join.log
status=${PIPESTATUS[0]}
echo "exit code: $status" | tee -a join.log
read=$(grep -c 'から読み取っています' join.log)
echo
echo "${#files[@]} files named, $read read, exit code $status."
if [ "$status" -eq 0 ] && [ "$read" -eq ${#files[@]} ] && ! grep -q '警告\|注意' join.log; then
  echo "OK: joined.cap is complete."
else
  echo "*** NOT OK: read join.log before using joined.cap ***"
  exit 1
fi
