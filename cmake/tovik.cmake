# Helpers shared by the module CMakeLists files.

# Warnings are errors in our own code; third-party headers come in as system includes.
function(tovik_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                           -Wno-sign-conversion -Werror)
endfunction()

# A test executable: our warnings, and TOVIK_TEST_CODE_FLAGS for the tests' own sources. The
# sanitizer presets set it to -O0: the code under test comes from the libraries, built as the
# preset says, while the tests' own code, heavy with templates and light on work, compiles in
# about 60% of the time unoptimised.
set(TOVIK_TEST_CODE_FLAGS "" CACHE STRING "Compiler options for the tests' own sources")
function(tovik_test_code_options target)
  tovik_warnings(${target})
  if(TOVIK_TEST_CODE_FLAGS)
    separate_arguments(flags UNIX_COMMAND "${TOVIK_TEST_CODE_FLAGS}")
    target_compile_options(${target} PRIVATE ${flags})
  endif()
endfunction()

# Every test source includes gtest, whose headers take seconds to parse, so they are parsed once
# per build into a header every test executable reuses. ccache caches compiles that use it only
# when told to overlook what a precompiled header hides from it (the macros it defines, and
# __DATE__ and __TIME__, which gtest does not use), so the tests' compiles say so.
function(tovik_test_executable target)
  tovik_test_code_options(${target})
  if(NOT TARGET tovik_test_pch)
    file(WRITE ${PROJECT_BINARY_DIR}/tovik_test_pch.cpp "")
    add_library(tovik_test_pch OBJECT ${PROJECT_BINARY_DIR}/tovik_test_pch.cpp)
    target_link_libraries(tovik_test_pch PRIVATE GTest::gtest Threads::Threads)
    target_precompile_headers(tovik_test_pch PRIVATE <gtest/gtest.h>)
    target_compile_options(tovik_test_pch PRIVATE -pthread)
    tovik_test_code_options(tovik_test_pch)
  endif()
  target_precompile_headers(${target} REUSE_FROM tovik_test_pch)
  # GCC refuses the header where a macro it saw differs, and GLib's flags bring -pthread (which
  # defines _REENTRANT) to some tests and not others, so every test compile has it.
  target_compile_options(${target} PRIVATE -pthread)
  foreach(t ${target} tovik_test_pch)
    if(CCACHE_PROGRAM)
      set_property(TARGET ${t} PROPERTY CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env
                   "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime"
                   ${CCACHE_PROGRAM})
    endif()
  endforeach()
endfunction()

# The files among the sources given after `filter` that define tests of the suites a gtest filter
# names ("ExecutorTest.*:ZipArchiveTest.Cancelled" names ExecutorTest and ZipArchiveTest), read
# from the folder of the calling CMakeLists. A suite no file defines is an error, so that a
# renamed suite cannot quietly drop its tests. Editing one of the files configures again.
function(tovik_files_of_suites out filter)
  string(REPLACE ":" ";" patterns "${filter}")
  set(suites "")
  foreach(pattern ${patterns})
    string(REGEX REPLACE "\\..*" "" suite "${pattern}")
    string(REPLACE "*" "[A-Za-z0-9_]*" suite "${suite}")
    list(APPEND suites "${suite}")
  endforeach()
  list(REMOVE_DUPLICATES suites)
  set(found "")
  set(seen "")
  foreach(source ${ARGN})
    set(file ${CMAKE_CURRENT_SOURCE_DIR}/${source})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
    file(READ ${file} text)
    foreach(suite ${suites})
      if(text MATCHES "TEST(_F|_P)?\\(${suite},")
        list(APPEND found ${source})
        list(APPEND seen "${suite}")
      endif()
    endforeach()
  endforeach()
  foreach(suite ${suites})
    if(NOT "${suite}" IN_LIST seen)
      message(FATAL_ERROR "no test file of ${CMAKE_CURRENT_SOURCE_DIR} defines the suite ${suite}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES found)
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# tovik_module(<name> [TEST_SUPPORT] [DEPENDS <module>...] SOURCES ... [TESTS ...]
#              [TEST_DEPENDS <module>...] [LIBS ...] [TEST_LIBS ...] [TEST_DATA <dir>]
#              [TSAN_TESTS <gtest filter>])
#
# Builds a module's sources into its own library tovik_<name>, linked only to the modules it
# DEPENDS on (the edges of the module graph in docs/architecture.md, which
# scripts/check-includes.sh holds every include to) and to its third-party LIBS. Every module but
# the TEST_SUPPORT ones is part of tovik_core, the whole engine. When it has tests, they build
# into one executable <name>_test registered with CTest, linked to the module, to its
# TEST_DEPENDS (test support, or modules the tests alone use) and to TEST_LIBS. TEST_DATA, when
# given, is exposed to the tests as the TOVIK_TEST_DATA macro (an absolute path). TSAN_TESTS names
# the module's concurrent tests as a gtest filter ("ExecutorTest.*:ZipArchiveTest.Cancelled"):
# they are labelled "<name>-tsan", the rest "<name>", so that the tsan preset runs just those
# under ThreadSanitizer (`ctest -L tsan`); with TOVIK_TSAN_TESTS_ONLY, as there, the executable is
# built from the test files that define those suites alone. As in the application,
# the label is one word, since test discovery passes properties on as a flat list.
function(tovik_module name)
  cmake_parse_arguments(M "TEST_SUPPORT" "TEST_DATA;TSAN_TESTS"
                        "DEPENDS;SOURCES;TESTS;TEST_DEPENDS;LIBS;TEST_LIBS" ${ARGN})
  set(target tovik_${name})
  # The fuzz targets declared after it in the same folder link this module alone.
  set(TOVIK_MODULE_LIBRARY ${target} PARENT_SCOPE)
  list(TRANSFORM M_DEPENDS PREPEND tovik_)
  list(TRANSFORM M_TEST_DEPENDS PREPEND tovik_)
  if(M_SOURCES)
    add_library(${target} STATIC ${M_SOURCES})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC Threads::Threads fmt::fmt ${M_DEPENDS} ${M_LIBS})
    tovik_warnings(${target})
  else()
    # A module with no code yet still holds its place in the graph.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${M_DEPENDS} ${M_LIBS})
  endif()
  if(NOT M_TEST_SUPPORT)
    target_link_libraries(tovik_core INTERFACE ${target})
  endif()
  if(TOVIK_TESTS AND M_TESTS)
    set(test_sources ${M_TESTS})
    if(TOVIK_TSAN_TESTS_ONLY AND M_TSAN_TESTS)
      tovik_files_of_suites(test_sources "${M_TSAN_TESTS}" ${M_TESTS})
    endif()
    add_executable(${name}_test ${test_sources})
    target_link_libraries(${name}_test PRIVATE ${target} ${M_TEST_DEPENDS} GTest::gmock
                                               GTest::gtest_main ${M_TEST_LIBS})
    tovik_test_executable(${name}_test)
    if(M_TEST_DATA)
      target_compile_definitions(${name}_test PRIVATE
                                 TOVIK_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/${M_TEST_DATA}")
    endif()
    if(M_TSAN_TESTS)
      gtest_discover_tests(${name}_test DISCOVERY_TIMEOUT 60 TEST_FILTER "${M_TSAN_TESTS}"
                           PROPERTIES LABELS ${name}-tsan)
      gtest_discover_tests(${name}_test DISCOVERY_TIMEOUT 60 TEST_FILTER "-${M_TSAN_TESTS}"
                           PROPERTIES LABELS ${name})
    else()
      gtest_discover_tests(${name}_test DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${name})
    endif()
  endif()
endfunction()

# tovik_fuzzer(<name> SOURCE <file> CORPUS <dir> [LIBS <library>...])
#
# A libFuzzer target over the engine module declared before it in the same folder (and the modules
# that one depends on), or over the libraries LIBS names (the application's, which the fuzz build
# also builds), built only in the fuzz preset. scripts/run-fuzzers.sh finds every target through
# the list written to fuzzers.txt in the build folder, and builds those targets alone.
function(tovik_fuzzer name)
  cmake_parse_arguments(F "" "SOURCE;CORPUS" "LIBS" ${ARGN})
  if(NOT TOVIK_FUZZ)
    return()
  endif()
  add_executable(${name} ${F_SOURCE})
  if(F_LIBS)
    target_link_libraries(${name} PRIVATE ${F_LIBS})
  else()
    target_link_libraries(${name} PRIVATE ${TOVIK_MODULE_LIBRARY})
  endif()
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz)
  tovik_warnings(${name})
  file(APPEND ${PROJECT_BINARY_DIR}/fuzzers.txt
       "${name} ${CMAKE_CURRENT_SOURCE_DIR}/${F_CORPUS}\n")
endfunction()
