#!/usr/bin/env bash
# The riders in `--shot`: the built-in cast, the riders folder under $XDG_DATA_HOME, broken
# and missing riders; special, huge and bad rider files, which warn once and never block.
# Usage: riders_test.sh <dovr-racing> <a rigged .vsplat file> <case> [sanitized: 0 or 1]
# Cases: quiet, broken-sol, nobody, user-reda, sparse, fifo, dev-zero, broken-reda, bad-bone,
# inf-bounds, large-splats, many-splats
set -u
exe=$1
rigged=$2
case_name=$3
sanitized=${4:-0}
dir=$(mktemp -d "${TMPDIR:-/tmp}/dovr-riders-XXXXXX") || exit 1
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/data/dovr-racing/riders"
export XDG_DATA_HOME=$dir/data
. "$(dirname "$0")/checks.sh"

riders=$XDG_DATA_HOME/dovr-racing/riders

# Runs the command after the file name and writes its peak resident size in kB to the file.
peak_py='
import resource, subprocess, sys
status = subprocess.run(sys.argv[2:]).returncode
with open(sys.argv[1], "w") as f:
    f.write(str(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss))
sys.exit(status if status >= 0 else 128 - status)
'

# One shot at 640x360; its output, error and status land in $out, $err and $status, its
# peak resident size in kB in $peak. A shot that blocks is ended after 300 s.
shot() {  # <scenario> <file>
  out=$(timeout 300 python3 -c "$peak_py" "$dir/peak" "$exe" --shot "$1" "$dir/$2" --size 640x360 2>"$dir/stderr")
  status=$?
  peak=$(cat "$dir/peak" 2>/dev/null || echo 0)
  err=$(cat "$dir/stderr")
  [[ -s "$dir/$2" ]] || fail "$1: no picture"
}

quiet_shot() {  # <scenario> <file>
  shot "$1" "$2"
  baseline=$peak
  expect_eq "$1 status" 0 "$status"
  expect_eq "$1 output" "" "$out"
  expect_eq "$1 errors" "" "$err"
}

# A shot that gives one warning for the rider and status 0.
warned_shot() {  # <scenario> <file> <reason> [rider]
  shot "$1" "$2"
  expect_eq "$1 status" 0 "$status"
  expect_eq "$1 output" "" "$out"
  expect_eq "$1 errors" "Warning: rider ${4:-reda} unavailable: $3" "$err"
}

same() {  # <picture> <picture> <failure>
  cmp -s "$dir/$1" "$dir/$2" || fail "$3"
}

# A copy of the character file with its JSON header edited by Python code on h.
edit_header() {  # <from> <to> <python>
  python3 -c '
import json, struct, sys
data = open(sys.argv[1], "rb").read()
n = struct.unpack_from("<I", data, 16)[0]
h = json.loads(data[20:20 + n])
exec(sys.argv[3])
text = json.dumps(h).encode()
text += b" " * (-len(text) % 4)
payload = data[20 + n:]
open(sys.argv[2], "wb").write(data[:12] + struct.pack("<II", 20 + len(text) + len(payload), len(text)) + text + payload)
' "$1" "$2" "$3" || fail "editing $1"
}

# A rigged character of <n> splats on one bone, each <across> metres across, up a 1.75 m
# column; every block reads the positions' bytes (all zero, the file left sparse, with
# "zero"), so that the file is six bytes a splat.
make_rider() {  # <file> <n> <across> [zero]
  python3 -c '
import json, math, struct, sys
path, n, across, zero = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), len(sys.argv) > 4
def entry(dtype, components, lo=None, hi=None):
    size = 2 if dtype == "u16" else 1
    e = {"offset": 0, "length": size * components * n, "dtype": dtype, "components": components, "count": n}
    if lo is not None:
        e["min"], e["max"] = [lo] * components, [hi] * components
    return e
s = math.log(across / 6)
blocks = {"position": entry("u16", 3, 0.0, 1.75), "scale": entry("u8", 3, s, s),
          "rotation": entry("u8", 3), "color": entry("u8", 3), "opacity": entry("u8", 1, 2.0, 2.0),
          "boneIndex": entry("u8", 1), "boneWeight": entry("u8", 0)}
blocks["boneIndex"]["palette"] = [0] * 256
text = json.dumps({"numSplats": n, "blocks": blocks}).encode()
text += b" " * (-len(text) % 4)
with open(path, "wb") as f:
    f.write(b"VIGGCHAR" + struct.pack("<III", 1, 20 + len(text) + 6 * n, len(text)) + text)
    if zero:
        f.truncate(20 + len(text) + 6 * n)
    else:
        f.write(bytes(2 * n) + b"".join(struct.pack("<H", i * 65535 // max(n - 1, 1)) for i in range(n)) + bytes(2 * n))
' "$@" || fail "making $1"
}

# A shot of the rider in <file> on foot; its time in ms lands in $ms.
timed_shot() {  # <key> <picture>
  local start=$(date +%s%N)
  shot "foot-$1" "$2"
  ms=$(( ($(date +%s%N) - start) / 1000000 ))
}

case "$case_name" in
  quiet)
    for scenario in ride cast-sol hangar; do quiet_shot "$scenario" "$scenario.png"; done
    ;;
  broken-sol)
    printf 'garbage, not a character' >"$XDG_DATA_HOME/dovr-racing/riders/sol.vsplat"
    shot cast-sol sol.png
    expect_eq "status" 0 "$status"
    expect_eq "output" "" "$out"
    expect_eq "errors" "Warning: rider sol unavailable: decoding the splat: not a VIGGCHAR bundle" "$err"
    ;;
  nobody)
    quiet_shot ride reda.png
    shot ride-nobody nobody.png
    expect_eq "status" 0 "$status"
    expect_eq "errors" "Warning: rider nobody unavailable: no rider called nobody" "$err"
    cmp -s "$dir/reda.png" "$dir/nobody.png" || fail "ride-nobody does not show reda"
    ;;
  user-reda)
    quiet_shot ride builtin.png
    cp "$rigged" "$XDG_DATA_HOME/dovr-racing/riders/reda.vsplat"
    quiet_shot ride user.png
    cmp -s "$dir/builtin.png" "$dir/user.png" && fail "the riders folder's reda is not drawn"
    rm "$XDG_DATA_HOME/dovr-racing/riders/reda.vsplat"
    quiet_shot ride again.png
    cmp -s "$dir/builtin.png" "$dir/again.png" || fail "the built-in reda does not come back"
    ;;
  sparse)
    quiet_shot ride builtin.png
    truncate -s 2G "$riders/reda.vsplat"
    warned_shot ride sparse.png "$riders/reda.vsplat is 2147483648 bytes, more than the 536870912 this file may have"
    # Under 400 MB, or 100 MB above the shot without the file where that alone is more (the
    # sanitizers' build).
    limit=$((400 * 1024))
    [[ $((baseline + 100 * 1024)) -gt $limit ]] && limit=$((baseline + 100 * 1024))
    [[ $peak -lt $limit ]] || fail "peak resident size $peak kB, $baseline kB without the file"
    same builtin.png sparse.png "the built-in reda does not stand in"
    rm "$riders/reda.vsplat"
    ;;
  fifo)
    quiet_shot ride builtin.png
    mkfifo "$riders/reda.vsplat"
    warned_shot ride fifo.png "$riders/reda.vsplat is not a regular file"
    same builtin.png fifo.png "the built-in reda does not stand in"
    rm "$riders/reda.vsplat"
    # A rig text that is a FIFO is left out, as a missing one is.
    cp "$rigged" "$riders/reda.vsplat"
    quiet_shot ride user.png
    mkfifo "$riders/reda.rig"
    quiet_shot ride fifo-rig.png
    same user.png fifo-rig.png "a FIFO rig changes the rider"
    ;;
  dev-zero)
    quiet_shot ride builtin.png
    ln -s /dev/zero "$riders/reda.vsplat"
    warned_shot ride zero.png "$riders/reda.vsplat is not a regular file"
    same builtin.png zero.png "the built-in reda does not stand in"
    ;;
  broken-reda)
    quiet_shot ride builtin.png
    printf 'garbage, not a character' >"$riders/reda.vsplat"
    warned_shot ride broken.png "decoding the splat: not a VIGGCHAR bundle"
    same builtin.png broken.png "the built-in reda does not stand in"
    ;;
  bad-bone | inf-bounds)
    printf 'garbage, not a character' >"$riders/sol.vsplat"
    warned_shot cast-sol garbage.png "decoding the splat: not a VIGGCHAR bundle" sol
    if [[ $case_name == bad-bone ]]; then
      edit_header "$rigged" "$riders/sol.vsplat" 'p = h["blocks"]["boneIndex"]["palette"]; p[:] = [65535] * len(p)'
      reason="not rigged: splat 0 names bone 65535, the skeleton has 86 bones"
    else
      edit_header "$rigged" "$riders/sol.vsplat" \
        'h["blocks"]["position"]["min"] = [-1e39] * 3; h["blocks"]["position"]["max"] = [1e39] * 3'
      reason="the splat has a position that is not finite"
    fi
    warned_shot cast-sol bad.png "$reason" sol
    same garbage.png bad.png "reda does not stand in for sol"
    ;;
  large-splats | many-splats)
    # Refused before it is drawn: one warning, reda stands in, nothing from the GPU. Under
    # 5 s (the large splats) and 10 s (the many) longer than reda's own shot, outside the
    # sanitizers' build; measured against that shot, a loaded machine slows both alike.
    start=$(date +%s%N)
    quiet_shot foot reda.png
    reda_ms=$(( ($(date +%s%N) - start) / 1000000 ))
    if [[ $case_name == large-splats ]]; then
      make_rider "$riders/big.vsplat" 100000 1
      reason="the rider's splats cover 33316 times its height squared, more than the 256 the renderer draws"
      limit=5000
    else
      n=20000000
      [[ $sanitized == 1 ]] && n=2097153
      make_rider "$riders/big.vsplat" $n 0.01 zero
      reason="the rider has $n splats, more than the 2097152 the renderer can draw"
      limit=10000
    fi
    timed_shot big big.png
    expect_eq "status" 0 "$status"
    expect_eq "output" "" "$out"
    expect_eq "errors" "Warning: rider big unavailable: $reason" "$err"
    same reda.png big.png "reda does not stand in"
    [[ $sanitized == 1 || $((ms - reda_ms)) -lt $limit ]] || fail "the shot took $ms ms, reda's $reda_ms ms"
    ;;
  *)
    fail "unknown case $case_name"
    ;;
esac

[[ $failures -eq 0 ]] || exit 1
echo "ok: $case_name"
