#!/usr/bin/env bash
# Tests scripts/check-includes.sh on small trees made here: a clean tree passes, and each planted
# fault fails with its reason. Run by CTest.
set -euo pipefail
check="$(cd "$(dirname "$0")" && pwd)/check-includes.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# A tree of four engine modules: base at the bottom, text and picture over it (picture with test
# support of its own in testing/), and the test support; and four application modules: host at the
# bottom with its fake in testing/, jobs over it, tray over jobs, whose fakes' test also use
# host's, and harness, a TEST_SUPPORT module over jobs and host's fake.
make_tree() {
  local tree=$1
  mkdir -p "$tree"/core/{base,text,picture/internal,picture/testing,testing} "$tree/bench" \
    "$tree"/app/{host/testing,jobs/internal,tray/testing,harness}
  printf 'tovik_module(base\n  SOURCES a.cpp)\n' >"$tree/core/base/CMakeLists.txt"
  printf 'tovik_module(text\n  DEPENDS base  # the only edge\n  SOURCES t.cpp)\n' \
    >"$tree/core/text/CMakeLists.txt"
  printf 'tovik_module(picture\n  DEPENDS base\n  SOURCES p.cpp\n  TESTS p_test.cpp internal/checks.cpp\n  TEST_DEPENDS testing\n  TSAN_TESTS "PTest.*:Bands.*")\ntovik_fuzzer(p_fuzz SOURCE p_fuzz.cpp)\n' \
    >"$tree/core/picture/CMakeLists.txt"
  printf 'tovik_module(testing TEST_SUPPORT\n  SOURCES s.cpp)\n' >"$tree/core/testing/CMakeLists.txt"
  echo '#pragma once' >"$tree/core/base/a.hpp"
  printf '#include "core/base/a.hpp"\n#include <vector>\n' >"$tree/core/text/t.cpp"
  printf '#include "core/picture/internal/x.hpp"\n#include "core/base/a.hpp"\n' \
    >"$tree/core/picture/p.cpp"
  echo '#pragma once' >"$tree/core/picture/internal/x.hpp"
  printf '#include "core/testing/s.hpp"\n#include "core/picture/p.hpp"\n#include "core/picture/testing/pics.hpp"\n' \
    >"$tree/core/picture/p_test.cpp"
  echo '#pragma once' >"$tree/core/picture/testing/pics.hpp"
  echo '#include "core/testing/s.hpp"' >"$tree/core/picture/internal/checks.hpp"
  echo '#include "core/picture/p.hpp"' >"$tree/app/main.cpp"
  printf 'tovik_app_module(host TESTING testing/fake_host.cpp)\n' >"$tree/app/host/CMakeLists.txt"
  printf '#include "app/host/h.hpp"\n' >"$tree/app/host/testing/fake_host.cpp"
  echo '#pragma once' >"$tree/app/host/testing/fake_host.hpp"
  printf 'tovik_app_module(harness TEST_SUPPORT\n  DEPENDS host jobs\n  SOURCES session.cpp)\n' \
    >"$tree/app/harness/CMakeLists.txt"
  printf '#include "app/harness/session.hpp"\n#include "app/host/testing/fake_host.hpp"\n#include "core/testing/s.hpp"\n' \
    >"$tree/app/harness/session.cpp"
  printf 'tovik_app_module(jobs\n  DEPENDS host\n  SOURCES j.cpp internal/w.cpp\n  LABELS tsan)\n' \
    >"$tree/app/jobs/CMakeLists.txt"
  printf 'tovik_app_module(tray\n  DEPENDS jobs\n  SOURCES y.cpp\n  TESTING testing/fake_tray.cpp\n  DISPLAY_TESTS y_test.cpp\n  TEST_DEPENDS host\n  LIBS PkgConfig::GTK3)\n' \
    >"$tree/app/tray/CMakeLists.txt"
  echo '#pragma once' >"$tree/app/host/h.hpp"
  printf '#include "app/host/h.hpp"\n#include "app/jobs/internal/w.hpp"\n#include "core/text/t.hpp"\n' \
    >"$tree/app/jobs/j.cpp"
  echo '#pragma once' >"$tree/app/jobs/internal/w.hpp"
  printf '#include "app/jobs/j.hpp"\n' >"$tree/app/tray/y.cpp"
  printf '#include "app/host/h.hpp"\n#include "app/tray/y.hpp"\n#include "app/host/testing/fake_host.hpp"\n' \
    >"$tree/app/tray/testing/fake_tray.cpp"
  printf '#include "app/host/h.hpp"\n#include "core/testing/s.hpp"\n#include "app/host/testing/fake_host.hpp"\n' \
    >"$tree/app/tray/y_test.cpp"
  echo '#include "core/text/t.hpp"' >"$tree/bench/bench_text.cpp"
}

# expect <case> <wanted status> <wanted text> <command that plants the fault, in the tree>
expect() {
  local name=$1 status=$2 text=$3 plant=$4
  local tree="$work/$name" output got=0
  make_tree "$tree"
  (cd "$tree" && eval "$plant")
  output=$(bash "$check" "$tree" 2>&1) || got=$?
  if [ "$got" != "$status" ] || [[ $output != *"$text"* ]]; then
    echo "FAIL $name: status $got (wanted $status), output:"
    echo "$output" | sed 's/^/    /'
    echo "    wanted: $text"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

expect clean 0 "every include follows the module graph" ':'
expect undeclared_module 1 \
  'core/text/t.cpp:3: includes core/picture/p.hpp, but core/text does not depend on core/picture' \
  'echo "#include \"core/picture/p.hpp\"" >>core/text/t.cpp'
expect other_modules_internal 1 \
  'core/text/t.cpp:3: includes core/picture/internal/x.hpp from core/picture'"'"'s internal/ folder' \
  'echo "#include \"core/picture/internal/x.hpp\"" >>core/text/t.cpp'
expect internal_from_above 1 'bench/bench_text.cpp:2: includes core/picture/internal/x.hpp' \
  'echo "#include \"core/picture/internal/x.hpp\"" >>bench/bench_text.cpp'
expect engine_includes_app 1 'core/base/a.hpp:2: includes app/shell.hpp' \
  'echo "#include \"app/shell.hpp\"" >>core/base/a.hpp'
expect app_includes_ui 1 'app/main.cpp:2: includes ui/src/bridge.ts' \
  'echo "#include \"ui/src/bridge.ts\"" >>app/main.cpp'
expect include_without_module 1 'core/text/t.cpp:3: includes "t.hpp"' \
  'echo "  #  include \"t.hpp\"" >>core/text/t.cpp'
expect no_such_module 1 'includes core/nope/n.hpp, which is in no module' \
  'echo "#include \"core/nope/n.hpp\"" >>core/text/t.cpp'
expect test_support_in_engine_code 1 \
  'core/picture/p.cpp:3: includes core/testing/s.hpp, which is test support' \
  'echo "#include \"core/testing/s.hpp\"" >>core/picture/p.cpp'
expect test_support_in_a_fuzz_target 1 'core/picture/p_fuzz.cpp:1: includes core/testing/s.hpp' \
  'echo "#include \"core/testing/s.hpp\"" >core/picture/p_fuzz.cpp'
expect test_helper_named_test_ 0 "every include follows the module graph" \
  'echo "#include \"core/testing/s.hpp\"" >core/picture/test_pictures.hpp'
expect base_depends_on_nothing 1 'core/base depends on nothing of ours' \
  'sed -i "s/SOURCES a.cpp/DEPENDS text\n  SOURCES a.cpp/" core/base/CMakeLists.txt'
expect cycle 1 'depend on each other' \
  'sed -i "s/DEPENDS base$/DEPENDS base text/" core/picture/CMakeLists.txt &&
   sed -i "s/DEPENDS base  #/DEPENDS base picture  #/" core/text/CMakeLists.txt'
expect declares_unknown_module 1 'declares core/nope, which is no module' \
  'sed -i "s/DEPENDS base$/DEPENDS base nope/" core/picture/CMakeLists.txt'
expect fuzzer_call_adds_no_edges 1 'core/picture does not depend on core/text' \
  'echo "#include \"core/text/t.hpp\"" >>core/picture/p.cpp &&
   sed -i "s/tovik_fuzzer(p_fuzz SOURCE p_fuzz.cpp)/tovik_fuzzer(p_fuzz SOURCE p_fuzz.cpp DEPENDS text)/" core/picture/CMakeLists.txt'
expect app_upward_edge 1 \
  'app/jobs/j.cpp:4: includes app/tray/y.hpp, but app/jobs does not depend on app/tray' \
  'echo "#include \"app/tray/y.hpp\"" >>app/jobs/j.cpp'
expect app_undeclared_module 1 \
  'app/tray/y.cpp:2: includes app/host/h.hpp, but app/tray does not depend on app/host' \
  'echo "#include \"app/host/h.hpp\"" >>app/tray/y.cpp'
expect app_other_modules_internal 1 \
  'app/tray/y.cpp:2: includes app/jobs/internal/w.hpp from app/jobs'"'"'s internal/ folder' \
  'echo "#include \"app/jobs/internal/w.hpp\"" >>app/tray/y.cpp'
expect app_internal_from_above 1 'bench/bench_text.cpp:2: includes app/jobs/internal/w.hpp' \
  'echo "#include \"app/jobs/internal/w.hpp\"" >>bench/bench_text.cpp'
expect app_engine_internal 1 \
  'app/jobs/j.cpp:4: includes core/picture/internal/x.hpp from core/picture'"'"'s internal/ folder' \
  'echo "#include \"core/picture/internal/x.hpp\"" >>app/jobs/j.cpp'
expect app_no_such_module 1 'app/jobs/j.cpp:4: includes app/nope/n.hpp, which is in no module' \
  'echo "#include \"app/nope/n.hpp\"" >>app/jobs/j.cpp'
expect app_include_without_module 1 'app/jobs/j.cpp:4: includes "j.hpp"' \
  'echo "#include \"j.hpp\"" >>app/jobs/j.cpp'
expect app_cycle 1 'app/jobs and app/host depend on each other' \
  'sed -i "s/tovik_app_module(host/tovik_app_module(host DEPENDS tray/" app/host/CMakeLists.txt'
expect app_declares_unknown_module 1 'declares app/nope, which is no module' \
  'sed -i "s/DEPENDS host$/DEPENDS host nope/" app/jobs/CMakeLists.txt'
expect app_fakes_need_their_test_depends 1 \
  'app/tray/testing/fake_tray.cpp:1: includes app/host/h.hpp, but app/tray does not depend on app/host' \
  'sed -i "/TEST_DEPENDS host/d" app/tray/CMakeLists.txt'
expect app_includes_ui_from_a_module 1 'app/tray/y.cpp:2: includes ui/src/bridge.ts' \
  'echo "#include \"ui/src/bridge.ts\"" >>app/tray/y.cpp'
# Test support reached from production code fails wherever the module graph would allow the edge.
expect engine_includes_its_own_test_support 1 \
  'core/picture/p.cpp:3: includes core/picture/testing/pics.hpp, which is test support' \
  'echo "#include \"core/picture/testing/pics.hpp\"" >>core/picture/p.cpp'
expect engine_includes_test_support_below 1 \
  'core/picture/p.cpp:3: includes core/base/testing/b.hpp, which is test support' \
  'mkdir -p core/base/testing && echo "#pragma once" >core/base/testing/b.hpp &&
   echo "#include \"core/base/testing/b.hpp\"" >>core/picture/p.cpp'
expect app_includes_a_fake_of_its_dependency 1 \
  'app/jobs/j.cpp:4: includes app/host/testing/fake_host.hpp, which is test support' \
  'echo "#include \"app/host/testing/fake_host.hpp\"" >>app/jobs/j.cpp'
expect app_includes_engine_test_support 1 \
  'app/jobs/j.cpp:4: includes core/testing/s.hpp, which is test support' \
  'echo "#include \"core/testing/s.hpp\"" >>app/jobs/j.cpp'
expect app_includes_engine_module_test_support 1 \
  'app/tray/y.cpp:2: includes core/picture/testing/pics.hpp, which is test support' \
  'echo "#include \"core/picture/testing/pics.hpp\"" >>app/tray/y.cpp'
expect app_includes_a_test_support_module 1 \
  'app/main.cpp:2: includes app/harness/session.hpp, which is test support' \
  'echo "#include \"app/harness/session.hpp\"" >>app/main.cpp'
expect app_production_header_includes_a_fake 1 \
  'app/jobs/j.hpp:1: includes app/host/testing/fake_host.hpp, which is test support' \
  'echo "#include \"app/host/testing/fake_host.hpp\"" >app/jobs/j.hpp'

if [ "$failures" -gt 0 ]; then
  echo "$failures case(s) failed"
  exit 1
fi
