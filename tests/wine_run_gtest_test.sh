#!/usr/bin/env bash
# tools/wine-run --gtest, run with a stand-in for wine that writes the XML
# result given it (with CR LF, as under Wine) and then ends as told: a crash
# after a complete, passing result passes with a warning, and nothing else
# passes that would not without the crash.
#   tests/wine_run_gtest_test.sh TOOLS/wine-run
set -euo pipefail
wine_run=$1
bin=$(mktemp -d "${TMPDIR:-/tmp}/wine-run-gtest-XXXXXX")
trap 'rm -rf "$bin"' EXIT
cat >"$bin/wine" <<'EOF'
#!/usr/bin/env bash
for arg; do
  case $arg in --gtest_output=xml:Z:*) xml=${arg#--gtest_output=xml:Z:} ;; esac
done
echo "[  PASSED  ] 1 test."
[ -z "$FAKE_XML" ] || printf '%s' "$FAKE_XML" >"$xml"
case $FAKE_END in
  SIG*) kill -s "${FAKE_END#SIG}" $$ ;;
  *) exit "$FAKE_END" ;;
esac
EOF
chmod +x "$bin/wine"

head=$'<?xml version="1.0" encoding="UTF-8"?>\r\n'
suite=$'  <testsuite name="S" tests="1" failures="0" disabled="0" skipped="0" errors="0" time="0">\r\n  </testsuite>\r\n'
passing="$head"$'<testsuites tests="1" failures="0" disabled="0" errors="0" time="0" name="AllTests">\r\n'"$suite"$'</testsuites>\r\n'
failing="$head"$'<testsuites tests="1" failures="1" disabled="0" errors="0" time="0" name="AllTests">\r\n'"$suite"$'</testsuites>\r\n'
cut_short="$head"$'<testsuites tests="1" failures="0" disabled="0" errors="0" time="0" name="AllTests">\r\n'"$suite"
no_tests="$head"$'<testsuites tests="0" failures="0" disabled="0" errors="0" time="0" name="AllTests">\r\n</testsuites>\r\n'
program=test.exe
warning="wine-run: WARNING: Wine crashed at exit (SIGSEGV) after $program had written a complete, passing result: the tests passed; the crash is Wine's own"
no_result() { echo "wine-run: Wine ended by $1, with no complete, passing result from $program"; }

failures=0
# expect NAME XML END STATUS STDERR
expect() {
  local out err status=0
  out=$(mktemp "$bin/out-XXXXXX")
  err=$(mktemp "$bin/err-XXXXXX")
  FAKE_XML=$2 FAKE_END=$3 PATH="$bin:$PATH" "$wine_run" --gtest "$program" --gtest_filter=S.T >"$out" 2>"$err" ||
    status=$?
  if [ "$status" != "$4" ] || [ "$(cat "$err")" != "$5" ] || [ "$(cat "$out")" != "[  PASSED  ] 1 test." ]; then
    echo "FAILED $1: status $status (expected $4)"
    echo "  standard error: $(cat "$err")"
    echo "  expected:       $5"
    echo "  standard output: $(cat "$out")"
    failures=$((failures + 1))
  fi
}

expect passes "$passing" 0 0 ""
expect crash_after_passing "$passing" SIGSEGV 0 "$warning"
expect crash_after_failing "$failing" SIGSEGV 139 "$(no_result SIGSEGV)"
expect crash_before_the_result_is_whole "$cut_short" SIGSEGV 139 "$(no_result SIGSEGV)"
expect crash_before_any_result "" SIGSEGV 139 "$(no_result SIGSEGV)"
expect crash_after_running_no_test "$no_tests" SIGSEGV 139 "$(no_result SIGSEGV)"
expect killed_after_passing "$passing" SIGKILL 0 "${warning/SIGSEGV/SIGKILL}"
expect terminated_after_passing "$passing" SIGTERM 143 "$(no_result SIGTERM)"
# An exit with status 139 is no death by SIGSEGV.
expect exit_139_after_passing "$passing" 139 139 ""
expect fails "$failing" 1 1 ""
expect status_0_without_a_result "" 0 1 "wine-run: $program ended with status 0 without a complete, passing result"
[ "$failures" -eq 0 ] || exit 1
echo "wine-run --gtest: all cases as expected"
