#!/usr/bin/env bash
# Checks that every include follows the module graph of docs/architecture.md.
#
# Usage: check-includes.sh [tree]   (the repository's own tree when none is given)
#
# The graph is what each module declares to CMake: the DEPENDS of its tovik_module call in
# core/<module>/CMakeLists.txt, and TEST_DEPENDS for its test code. A file under core/<m>/ may
# include headers of core/<m> itself and of the modules <m> declares; test code (the files its
# TESTS list names, their headers, and files named test_*) may also include its TEST_DEPENDS.
# Nothing includes another module's internal/ folder, core/ includes nothing of app/ or ui/, app/
# nothing of ui/, core/base declares no module, and the declared graph has no cycle. Every
# finding is printed as "file:line: why"; the exit status is 1 when there is any.
set -euo pipefail
tree=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$tree"

declare -A deps test_deps test_files
modules=()
problems=0

report() {
  echo "$1: $2"
  problems=$((problems + 1))
}

# The words of one keyword's list in a tovik_module call, the call's comments left out.
module_list() {
  local file=$1 keyword=$2
  sed -e 's/#.*//' -e 's/[()]/ & /g' "$file" | awk -v key="$keyword" '
    BEGIN {
      split("DEPENDS TEST_DEPENDS SOURCES TESTS LIBS TEST_LIBS TEST_DATA TSAN_TESTS", k, " ")
      for (i in k) keywords[k[i]] = 1
    }
    {
      for (i = 1; i <= NF; i++) {
        if ($i == "tovik_module") { inside = 1; taking = 0; continue }
        if (!inside) continue
        if ($i == ")") { inside = 0; continue }
        if ($i in keywords) { taking = ($i == key); continue }
        if (taking) printf "%s ", $i
      }
    }'
}

for dir in core/*/; do
  name=$(basename "$dir")
  [ -f "$dir/CMakeLists.txt" ] || continue
  modules+=("$name")
  deps[$name]=$(module_list "$dir/CMakeLists.txt" DEPENDS)
  test_deps[$name]=$(module_list "$dir/CMakeLists.txt" TEST_DEPENDS)
  for t in $(module_list "$dir/CMakeLists.txt" TESTS); do
    test_files["core/$name/$t"]=1
    test_files["core/$name/${t%.cpp}.hpp"]=1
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
    is_module "$d" || report "core/$m/CMakeLists.txt" "declares core/$d, which is no module"
  done
done
if [ -n "${deps[base]:-}" ]; then
  report "core/base/CMakeLists.txt" "core/base depends on nothing of ours, but declares ${deps[base]}"
fi

# A cycle in the declared graph, found by a depth-first walk.
declare -A state
walk() {
  local m=$1 d
  state[$m]=open
  for d in ${deps[$m]:-}; do
    is_module "$d" || continue
    if [ "${state[$d]:-}" = open ]; then
      report "core/$m/CMakeLists.txt" "core/$m and core/$d depend on each other"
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

check_file_include() {
  local file=$1 line=$2 target=$3 owner=$4
  local where="$file:$line"
  case $target in
    core/*/*) ;;
    app/* | ui/*)
      if [ -n "$owner" ]; then
        report "$where" "includes $target: the engine never includes app/ or ui/"
      elif [[ $file == app/* && $target == ui/* ]]; then
        report "$where" "includes $target: the application serves ui/ and never includes it"
      fi
      return ;;
    *)
      if [ -n "$owner" ]; then report "$where" "includes \"$target\": engine includes name their module (core/<module>/...)"; fi
      return ;;
  esac
  local module=${target#core/}
  module=${module%%/*}
  if ! is_module "$module"; then
    report "$where" "includes $target, which is in no module"
    return
  fi
  if [ "$module" = "$owner" ]; then return; fi
  if [[ $target == core/$module/internal/* ]]; then
    report "$where" "includes $target from core/$module's internal/ folder"
    return
  fi
  [ -n "$owner" ] || return 0
  if has_word "${deps[$owner]}" "$module"; then return; fi
  local base
  base=$(basename "$file")
  if [[ -n ${test_files[$file]:-} || $base == test_* ]] && has_word "${test_deps[$owner]}" "$module"; then
    return
  fi
  report "$where" "includes $target, but core/$owner does not depend on core/$module"
}

while IFS=: read -r file line target; do
  owner=${file#core/}
  owner=${owner%%/*}
  check_file_include "$file" "$line" "$target" "$owner"
done < <(includes core)

# Above the engine only the internal/ folders are closed.
for top in app bench; do
  while IFS=: read -r file line target; do
    check_file_include "$file" "$line" "$target" ""
  done < <(includes "$top")
done

if [ "$problems" -gt 0 ]; then
  echo "include check: $problems problem(s)"
  exit 1
fi
echo "include check: every include follows the module graph"
