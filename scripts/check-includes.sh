#!/usr/bin/env bash
# Checks that every include follows the module graph of docs/architecture.md.
#
# Usage: check-includes.sh [tree]   (the repository's own tree when none is given)
#
# The graph is what each module declares to CMake: the DEPENDS of its tovik_module call in
# core/<module>/CMakeLists.txt or of its tovik_app_module call in app/<module>/CMakeLists.txt, and
# TEST_DEPENDS for its test code. A file under core/<m>/ may include headers of core/<m> itself
# and of the modules <m> declares; a file under app/<m>/ those of app/<m>, of the application
# modules <m> declares and of the engine; test code (the files its TESTS, TESTING and
# DISPLAY_TESTS lists name, their headers, and files named test_*) may also include its
# TEST_DEPENDS. Nothing includes another module's internal/ folder, core/ includes nothing of app/
# or ui/, app/ nothing of ui/, core/base declares no module, and neither declared graph has a
# cycle. Test support (what lies in a module's testing/ folder, and every file of a module declared
# TEST_SUPPORT: core/testing, the headless host) is test code too, and production code of core/
# and app/ never includes it, whatever it depends on: a fake reached from the program is a fault
# even where the module graph allows the include. Every finding is printed as "file:line: why"; the exit status is 1 when there is any.
set -euo pipefail
tree=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$tree"

# Modules are named with their tree: "core/text", "app/jobs".
declare -A deps test_deps test_files support_modules
modules=()
problems=0

report() {
  echo "$1: $2"
  problems=$((problems + 1))
}

# Whether a file's module calls declare the module TEST_SUPPORT.
declares_test_support() {
  sed -e 's/#.*//' -e 's/[()]/ & /g' "$1" | awk '
    {
      for (i = 1; i <= NF; i++) {
        if ($i == "tovik_module" || $i == "tovik_app_module") { inside = 1; continue }
        if ($i == ")") inside = 0
        if (inside && $i == "TEST_SUPPORT") found = 1
      }
    }
    END { exit !found }'
}

# The words of one keyword's list in the module calls (tovik_module, tovik_app_module) of a
# file, the calls' comments left out.
module_list() {
  local file=$1 keyword=$2
  sed -e 's/#.*//' -e 's/[()]/ & /g' "$file" | awk -v key="$keyword" '
    BEGIN {
      split("DEPENDS TEST_DEPENDS SOURCES TESTING TESTS DISPLAY_TESTS LIBS TEST_LIBS TEST_DATA TSAN_TESTS LABELS", k, " ")
      for (i in k) keywords[k[i]] = 1
    }
    {
      for (i = 1; i <= NF; i++) {
        if ($i == "tovik_module" || $i == "tovik_app_module") { inside = 1; taking = 0; continue }
        if (!inside) continue
        if ($i == ")") { inside = 0; continue }
        if ($i in keywords) { taking = ($i == key); continue }
        if (taking) printf "%s ", $i
      }
    }'
}

for top in core app; do
  for dir in "$top"/*/; do
    [ -f "$dir/CMakeLists.txt" ] || continue
    name="$top/$(basename "$dir")"
    modules+=("$name")
    deps[$name]=$(module_list "$dir/CMakeLists.txt" DEPENDS | sed -E "s#([^ ]+)#$top/\1#g")
    test_deps[$name]=$(module_list "$dir/CMakeLists.txt" TEST_DEPENDS | sed -E "s#([^ ]+)#$top/\1#g")
    if declares_test_support "$dir/CMakeLists.txt"; then support_modules[$name]=1; fi
    for t in $(module_list "$dir/CMakeLists.txt" TESTS) $(module_list "$dir/CMakeLists.txt" TESTING) \
      $(module_list "$dir/CMakeLists.txt" DISPLAY_TESTS); do
      test_files["$name/$t"]=1
      test_files["$name/${t%.cpp}.hpp"]=1
    done
  done
done

is_module() {
  local m
  for m in "${modules[@]}"; do [ "$m" = "$1" ] && return 0; done
  return 1
}

has_word() {
  local word
  for word in $1; do [ "$word" = "$2" ] && return 0; done
  return 1
}

for m in "${modules[@]}"; do
  for d in ${deps[$m]} ${test_deps[$m]}; do
    is_module "$d" || report "$m/CMakeLists.txt" "declares $d, which is no module"
  done
done
if [ -n "${deps[core/base]:-}" ]; then
  report "core/base/CMakeLists.txt" "core/base depends on nothing of ours, but declares ${deps[core/base]}"
fi

# A cycle in the declared graph, found by a depth-first walk.
declare -A state
walk() {
  local m=$1 d
  state[$m]=open
  for d in ${deps[$m]:-}; do
    is_module "$d" || continue
    if [ "${state[$d]:-}" = open ]; then
      report "$m/CMakeLists.txt" "$m and $d depend on each other"
    elif [ -z "${state[$d]:-}" ]; then
      walk "$d"
    fi
  done
  state[$m]=done
}
for m in "${modules[@]}"; do
  [ -n "${state[$m]:-}" ] || walk "$m"
done

# Every quoted include of every C and C++ file, as "file:line:included path".
includes() {
  [ -d "$1" ] || return 0
  grep -rnE --include='*.cpp' --include='*.hpp' --include='*.h' --include='*.c' \
    '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$1" |
    sed -E 's/^([^:]*):([0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)".*/\1:\2:\3/'
}

# Test support: a file in a module's testing/ folder, or any file of a TEST_SUPPORT module.
is_test_support() {
  [[ $1 =~ ^(core|app)/[^/]+/testing/ ]] && return 0
  [[ $1 =~ ^((core|app)/[^/]+)/ ]] && [ -n "${support_modules[${BASH_REMATCH[1]}]:-}" ]
}

# Test code: the files the module's test lists name (and their headers), files named test_* or
# *_test.cpp (a test program of its own), and test support itself.
is_test_code() {
  [ -n "${test_files[$1]:-}" ] && return 0
  local base
  base=$(basename "$1")
  [[ $base == test_* || $base == *_test.cpp ]] && return 0
  is_test_support "$1"
}

# One include of a file of the module `owner` ("core/text", "app/jobs"), or of no module (empty:
# bench/, and files of app/ outside a module's folder).
check_file_include() {
  local file=$1 line=$2 target=$3 owner=$4
  local where="$file:$line"
  case $target in
    core/*/* | app/*/*) ;;
    ui/*)
      if [[ $owner == core/* ]]; then
        report "$where" "includes $target: the engine never includes app/ or ui/"
      elif [[ $file == app/* ]]; then
        report "$where" "includes $target: the application serves ui/ and never includes it"
      fi
      return ;;
    app/*)
      if [[ $owner == core/* ]]; then
        report "$where" "includes $target: the engine never includes app/ or ui/"
      fi
      return ;;
    *)
      if [ -n "$owner" ]; then report "$where" "includes \"$target\": includes name their module ($owner/...)"; fi
      return ;;
  esac
  local top=${target%%/*} rest=${target#*/}
  local module="$top/${rest%%/*}"
  if [[ $owner == core/* && $top == app ]]; then
    report "$where" "includes $target: the engine never includes app/ or ui/"
    return
  fi
  if ! is_module "$module"; then
    report "$where" "includes $target, which is in no module"
    return
  fi
  if [[ $file == core/* || $file == app/* ]] && is_test_support "$target" && ! is_test_code "$file"; then
    report "$where" "includes $target, which is test support: production code never includes it"
    return
  fi
  if [ "$module" = "$owner" ]; then return; fi
  if [[ $target == $module/internal/* ]]; then
    report "$where" "includes $target from $module's internal/ folder"
    return
  fi
  [ -n "$owner" ] || return 0
  # The engine sits below the application as a whole.
  if [[ $owner == app/* && $top == core ]]; then return; fi
  if has_word "${deps[$owner]}" "$module"; then return; fi
  if is_test_code "$file" && has_word "${test_deps[$owner]}" "$module"; then
    return
  fi
  report "$where" "includes $target, but $owner does not depend on $module"
}

for top in core app; do
  while IFS=: read -r file line target; do
    owner=${file#"$top"/}
    owner=${owner%%/*}
    if [ "$top" = app ] && ! is_module "app/$owner"; then
      owner=""
    else
      owner="$top/$owner"
    fi
    check_file_include "$file" "$line" "$target" "$owner"
  done < <(includes "$top")
done

# Above the application only the internal/ folders are closed.
while IFS=: read -r file line target; do
  check_file_include "$file" "$line" "$target" ""
done < <(includes bench)

if [ "$problems" -gt 0 ]; then
  echo "include check: $problems problem(s)"
  exit 1
fi
echo "include check: every include follows the module graph"
