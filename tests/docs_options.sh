#!/usr/bin/env bash
# The documents against the programs: every option a program's --help names is in its
# manual page, and every option the page names (outside its examples, which may run
# other programs) is in --help; the options of yunfanrf-cli and of the window program
# are in README.md too. The window program's Qt options (-platform …) count as well.
# The simulator's manual page lists under OUTPUT every kind of line the simulator prints.
# Fails with one line for each option or line missing from a document or a --help.
#   docs_options.sh SOURCE_DIR YUNFANRF-CLI MODSIM YUNFANRF
set -euo pipefail
ROOT=$1
CLI=$2
MODSIM=$3
APP=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
missing=()

# What may stand before and after an option's name: not a letter, digit, _ or -.
EDGE='[^A-Za-z0-9_-]'

# The options a text names, one a line, sorted: --name, and with "qt" also -name (two
# letters or more, as Qt's -platform).
options() {
    local pattern='--[a-z][a-z0-9]*(-[a-z0-9]+)*'
    [ "${2:-}" = qt ] && pattern='--?[a-z][a-z0-9]+(-[a-z0-9]+)*'
    { grep -oE "(^|$EDGE)($pattern)" "$1" || true; } | sed -E 's/^[^-]+//' | sort -u
}

# A manual page as plain text: no font changes, \- as -, the EXAMPLE(S) section left out.
man_text() {
    sed -E 's/\\f[BIRP]//g; s/\\f\(..//g; s/\\-/-/g' "$1" |
        awk '/^\.SH/ { skip = ($2 ~ /^"?EXAMPLES?"?$/) } !skip'
}

# need NAMES-FILE NAMED-BY TEXT-FILE TEXT-NAME: each option of NAMES-FILE that TEXT-FILE
# does not name is missing there.
need() {
    local o
    while read -r o; do
        [ -n "$o" ] || continue
        grep -qE -e "(^|$EDGE)$o($EDGE|\$)" "$3" || missing+=("$4 lacks $o (named by $2)")
    done <"$1"
}

# check NAME PROGRAM MAN-PAGE README|- [qt]: its --help against its page (both ways)
# and, unless -, the README.
check() {
    local name=$1 program=$2 page=$3 readme=$4 kind=${5:-}
    local help=$work/$name.help text=$work/$name.man
    if ! QT_QPA_PLATFORM=offscreen "$program" --help >"$help" 2>"$work/$name.err"; then
        missing+=("$name --help failed: $(cat "$work/$name.err")")
        return
    fi
    man_text "$ROOT/$page" >"$text"
    options "$help" "$kind" >"$work/$name.help-options"
    options "$text" "$kind" >"$work/$name.man-options"
    [ -s "$work/$name.help-options" ] || missing+=("$name --help names no option at all")
    need "$work/$name.help-options" "$name --help" "$text" "$page"
    [ "$readme" = - ] || need "$work/$name.help-options" "$name --help" "$ROOT/$readme" "$readme"
    need "$work/$name.man-options" "$page" "$help" "$name --help"
    echo "$name: $(wc -l <"$work/$name.help-options") options in --help, $(wc -l <"$work/$name.man-options") in $page"
}

check yunfanrf-cli "$CLI" packaging/man/yunfanrf-cli.1 README.md
check modsim "$MODSIM" packaging/man/yunfanrf-modsim.1 -
check YunFanRF "$APP" packaging/man/yunfanrf.1 README.md qt

# The kinds of line modsim prints: the first word of each emitLine text, and STATE (its
# text is made by stateLine). Each one heads an item of the page's OUTPUT section.
modsim_page=packaging/man/yunfanrf-modsim.1
man_text "$ROOT/$modsim_page" | awk '/^\.SH/ { on = ($2 == "OUTPUT") } on && item { gsub(/"/, ""); print $2; item = 0 } on && /^\.TP/ { item = 1 }' |
    sort -u >"$work/output-items"
kinds=$({ grep -ohE 'emitLine\("[A-Z]+' "$ROOT"/tools/modsim/*.cpp | sed 's/.*"//'; grep -qh '"STATE ' "$ROOT"/tools/modsim/*.cpp && echo STATE; } | sort -u)
[ -n "$kinds" ] || missing+=("tools/modsim: no emitLine(\"KIND ...\") found")
for kind in $kinds; do
    grep -qxF "$kind" "$work/output-items" || missing+=("$modsim_page OUTPUT lacks the line $kind (printed by tools/modsim)")
done
echo "modsim: $(wc -w <<<"$kinds") kinds of output line"

if [ ${#missing[@]} -gt 0 ]; then
    echo "FAIL: the documents do not say what the programs take and print:" >&2
    printf '  %s\n' "${missing[@]}" >&2
    exit 1
fi
echo "PASS: every option is in --help, in the manual page and where needed in README.md; every output line in yunfanrf-modsim(1)"
