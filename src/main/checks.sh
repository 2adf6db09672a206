# The checks the command-line test scripts share; sourced. Failures count in $failures.
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

expect_eq() {  # <what> <expected> <actual>
  [[ "$2" == "$3" ]] || fail "$1: expected [$2], got [$3]"
}
