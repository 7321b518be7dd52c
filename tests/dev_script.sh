#!/usr/bin/env bash
# ./dev and tools/run-with-simulator run from outside, with stand-ins for the system's
# programs where the real ones would install packages, build for minutes or open a
# window:
#   - a normal user on a system without sudo, with a package missing, is told what to
#     do and ./dev stops with 1 (as uid 65534 when this runs as root);
#   - the same with a sudo that refuses ("sudo: a password is required");
#   - ./dev run installs a missing package with one line, apt's output in its log;
#   - a start-up type given through YF_CMAKE_ARGS holds for that run only (real CMake
#     on the real project, the build step left out);
#   - two runs at once each get a folder, a simulator link and a configuration of their
#     own, and the folder is free again once its run ended.
#   dev_script.sh SOURCE_DIR CMAKE
set -euo pipefail
ROOT=$1
CMAKE=$2
work=$(mktemp -d)
chmod 755 "$work"
pids=()
cleanup() {
    local p d
    # The stand-in tools end when told; a run script waits for its tool.
    for d in "$work"/run*/; do [ -d "$d" ] && touch "$d/stop"; done
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
# Waits up to 10 s for a file.
wait_for() {
    local i
    for i in $(seq 200); do
        [ -e "$1" ] && return 0
        sleep 0.05
    done
    fail "$1 did not appear"
}

# A folder for PATH with every program of the system but sudo and those named after
# it; dpkg-query says xauth is missing, apt-get prints 1,200 lines and notes what it was
# asked in DIR.state/apt-get-ran (as root and without setpriv, id answers as a user
# would).
system_programs() {
    local dir=$1 d f name
    shift
    mkdir -m 755 "$dir"
    mkdir -m 777 "$dir.state"
    for d in /usr/local/bin /usr/bin /bin /usr/sbin /sbin; do
        [ -d "$d" ] || continue
        for f in "$d"/*; do
            name=${f##*/}
            case " sudo dpkg-query apt-get apt id $* " in *" $name "*) continue ;; esac
            [ -e "$dir/$name" ] || ln -s "$f" "$dir/$name"
        done
    done
    cat >"$dir/dpkg-query" <<'EOF2'
#!/bin/sh
for p; do :; done
[ "$p" = xauth ] && exit 1
printf 'install ok installed'
EOF2
    cat >"$dir/apt-get" <<EOF2
#!/bin/sh
echo "\$*" >>"$dir.state/apt-get-ran"
i=0
while [ \$i -lt 1200 ]; do i=\$((i + 1)); echo "Get:\$i http://deb.debian.org/debian bookworm/main stand-in"; done
EOF2
    if [ "$(id -u)" -eq 0 ] && [ ${#as_user[@]} -eq 0 ]; then
        # No way to drop root here: id answers as a user would.
        printf '#!/bin/sh\n[ "$1" = -u ] && { echo 1000; exit 0; }\nexec %s "$@"\n' "$(command -v id)" >"$dir/id"
    else
        ln -s "$(command -v id)" "$dir/id"
    fi
    chmod 755 "$dir/dpkg-query" "$dir/apt-get" "$dir/id"
}
as_user=()
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
fi
# The script runs from a copy that uid 65534 can reach: the clone may lie in a folder
# only its owner may enter (root's home).
checkout=$work/checkout
mkdir -m 755 "$checkout"
cp "$ROOT/dev" "$checkout/dev"
chmod 755 "$checkout/dev"

# ./dev COMMAND as that user with PATH=DIR and the build folder DIR.build; its output in
# DIR.out and DIR.err, its exit code in $status.
dev_as_user() {
    local dir=$1
    shift
    status=0
    "${as_user[@]}" /usr/bin/env -i PATH="$dir" HOME="$work" USER=tester YF_BUILD_DIR="$dir.build" \
        bash "$checkout/dev" "$@" >"$dir.out" 2>"$dir.err" || status=$?
}

# Whether the run in DIR gave the command to run as root and a way to sudo; what, named.
says_root_command() {
    grep -qF 'apt-get update && apt-get install --no-install-recommends xauth' "$1.err" ||
        fail "$2 gives no command to run as root: $(cat "$1.err")"
    grep -q 'adduser tester sudo' "$1.err" || fail "$2: no way to sudo for the user"
}

# ---- 1. No sudo, not root, a package missing: apt-get must not be reached.
bin=$work/bin-nosudo
system_programs "$bin"
dev_as_user "$bin" build
[ $status -eq 1 ] || fail "./dev without sudo: exit code $status, not 1; $(cat "$bin.err")"
grep -q 'sudo is not installed' "$bin.err" || fail "./dev without sudo says: $(cat "$bin.err")"
says_root_command "$bin" "./dev without sudo"
if grep -q 'command not found' "$bin.err"; then fail "./dev without sudo: $(cat "$bin.err")"; fi
[ ! -e "$bin.state/apt-get-ran" ] || fail "./dev without sudo ran apt-get"
echo "PASS: without sudo, ./dev says what to do"

# ---- 2. A sudo that refuses (no rights, or no terminal to ask for the password on):
# the same command to run as root, and apt-get is not reached.
bin=$work/bin-sudo-refuses
system_programs "$bin"
printf '#!/bin/sh\necho "sudo: a password is required" >&2\nexit 1\n' >"$bin/sudo"
chmod 755 "$bin/sudo"
dev_as_user "$bin" build
[ $status -eq 1 ] || fail "./dev with a sudo that refuses: exit code $status, not 1; $(cat "$bin.err")"
grep -qF 'sudo: a password is required' "$bin.err" || fail "./dev hides sudo's reason: $(cat "$bin.err")"
says_root_command "$bin" "./dev with a sudo that refuses"
[ ! -e "$bin.state/apt-get-ran" ] || fail "./dev with a sudo that refuses ran apt-get"
echo "PASS: with a sudo that refuses, ./dev says what to do"

# ---- 3. ./dev run installs quietly: a line for the packages and the log's path, apt's
# output in the log. cmake ends the run after that.
bin=$work/bin-run
system_programs "$bin" cmake
printf '#!/bin/sh\nexec "$@"\n' >"$bin/sudo"
printf '#!/bin/sh\nexit 7\n' >"$bin/cmake"
chmod 755 "$bin/sudo" "$bin/cmake"
mkdir -m 777 "$bin.build"
dev_as_user "$bin" run
[ $status -eq 7 ] || fail "./dev run did not go on to cmake after the packages: exit code $status; $(cat "$bin.err")"
grep -q 'install -y -q --no-install-recommends xauth' "$bin.state/apt-get-ran" || fail "./dev run did not install xauth"
log=$bin.build/dev-run-packages.log
grep -qF "$log" "$bin.out" || fail "./dev run does not name its log: $(cat "$bin.out")"
grep -qE '^dev: packages \.\.\. ok \([0-9]+ s\)$' "$bin.out" || fail "./dev run's packages line: $(cat "$bin.out")"
if grep -q '^Get:' "$bin.out" "$bin.err"; then fail "./dev run shows apt's output"; fi
[ "$(grep -c '^Get:' "$log")" -eq 2400 ] || fail "apt's output is not in $log"
[ "$(wc -l <"$bin.out")" -le 3 ] || fail "./dev run says too much: $(cat "$bin.out")"
echo "PASS: ./dev run installs with one line and a log"

# ---- 4. YF_CMAKE_ARGS for one run: the real configuration of the project, no build.
fake=$work/bin-configure
mkdir "$fake"
printf '#!/bin/sh\nprintf "install ok installed"\n' >"$fake/dpkg-query"
printf '#!/bin/sh\n[ "$1" = --build ] && exit 0\nexec "%s" "$@"\n' "$CMAKE" >"$fake/cmake"
chmod 755 "$fake/dpkg-query" "$fake/cmake"
cache_type() {
    sed -n 's/^YUNFAN_STARTUP_TYPE:STRING=//p' "$work/b/CMakeCache.txt"
}
configure() {
    env -u YF_CMAKE_ARGS PATH="$fake:$PATH" YF_BUILD_DIR="$work/b" "$@" "$ROOT/dev" build >>"$work/configure.log" 2>&1 ||
        fail "./dev build: $(tail -n 20 "$work/configure.log")"
}
configure YF_CMAKE_ARGS=-DYUNFAN_STARTUP_TYPE=QD_47A
[ "$(cache_type)" = QD_47A ] || fail "given type not taken: $(cache_type)"
configure
[ "$(cache_type)" = 星KV ] || fail "the type of the earlier run stuck: $(cache_type)"
grep -q '#define YF_STARTUP_TYPE "星KV"' "$work/b/generated/BuildInfo.h" || fail "BuildInfo.h keeps the old type"
configure YF_CMAKE_ARGS='-DYUNFAN_STARTUP_TYPE:STRING=- -DYUNFAN_SCREENSHOT_URL=https://example.org/a.png'
[ "$(cache_type)" = - ] || fail "typed form not taken: $(cache_type)"
grep -q '^YUNFAN_SCREENSHOT_URL:STRING=https://example.org/a.png$' "$work/b/CMakeCache.txt" ||
    fail "second setting not taken"
configure
grep -q '^YUNFAN_SCREENSHOT_URL:STRING=https://www.yunfanrf.com/' "$work/b/CMakeCache.txt" ||
    fail "the screenshot address stuck"
echo "PASS: YF_CMAKE_ARGS holds for its run only"

# ---- 5. Two runs at once. The build holds stand-ins: the simulator makes its link and
# waits; the tool says where it runs and waits for "stop" in its folder.
fb=$work/fakebuild
mkdir "$fb"
cat >"$fb/modsim" <<'EOF'
#!/bin/sh
while [ $# -gt 0 ]; do [ "$1" = --link ] && link=$2; shift; done
ln -s /dev/null "$link"
echo "PTY /dev/pts/fake"
exec sleep 600
EOF
cat >"$fb/YunFanRF" <<'EOF'
#!/bin/sh
pwd >started.tmp && mv started.tmp started
while [ ! -e stop ]; do sleep 0.05; done
EOF
chmod 755 "$fb/modsim" "$fb/YunFanRF"
start_run() {
    DISPLAY=:99 YF_RUN_DIR="$work/run" "$ROOT/tools/run-with-simulator" "$fb" >"$work/$1.out" 2>&1 &
    pids+=($!)
}
start_run first
wait_for "$work/run/started"
start_run second
wait_for "$work/run-2/started"
grep -qF "this one runs from $work/run-2" "$work/second.out" || fail "second run: $(cat "$work/second.out")"
grep -qF "Port=$work/run/modsim-port" "$work/run/YunFanRF.ini" || fail "first run's configuration"
grep -qF "Port=$work/run-2/modsim-port" "$work/run-2/YunFanRF.ini" || fail "second run's configuration"
[ -L "$work/run/modsim-port" ] && [ -L "$work/run-2/modsim-port" ] || fail "a simulator link is missing"
touch "$work/run/stop" "$work/run-2/stop"
for p in "${pids[@]}"; do wait "$p" || fail "a run ended with $?"; done
pids=()
rm -f "$work/run/started" "$work/run/stop"
start_run third
wait_for "$work/run/started"
if grep -q 'in use' "$work/third.out"; then fail "run/ still held: $(cat "$work/third.out")"; fi
touch "$work/run/stop"
wait "${pids[0]}" || fail "the third run ended with $?"
pids=()
echo "PASS: two runs at once have a folder each"
