# Helpers shared by the module CMakeLists files.

# Warnings are errors in our own code; third-party headers come in as system includes.
function(tovik_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                           -Wno-sign-conversion -Werror)
endfunction()

# tovik_module(<name> SOURCES ... [TESTS ...] [LIBS ...] [TEST_LIBS ...] [TEST_DATA <dir>])
#
# Adds a module's sources to tovik_core and, when it has tests, builds them into one executable
# <name>_test registered with CTest. TEST_DATA, when given, is exposed to the tests as the
# TOVIK_TEST_DATA macro (an absolute path).
function(tovik_module name)
  cmake_parse_arguments(M "" "TEST_DATA" "SOURCES;TESTS;LIBS;TEST_LIBS" ${ARGN})
  target_sources(tovik_core PRIVATE ${M_SOURCES})
  if(M_LIBS)
    target_link_libraries(tovik_core PUBLIC ${M_LIBS})
  endif()
  if(TOVIK_TESTS AND M_TESTS)
    add_executable(${name}_test ${M_TESTS})
    target_link_libraries(${name}_test PRIVATE tovik_core GTest::gmock GTest::gtest_main
                                               ${M_TEST_LIBS})
    tovik_warnings(${name}_test)
    if(M_TEST_DATA)
      target_compile_definitions(${name}_test PRIVATE
                                 TOVIK_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/${M_TEST_DATA}")
    endif()
    gtest_discover_tests(${name}_test DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${name})
  endif()
endfunction()

# tovik_fuzzer(<name> SOURCE <file> CORPUS <dir>)
#
# A libFuzzer target over tovik_core, built only in the fuzz preset. scripts/run-fuzzers.sh finds
# every target through the list written to fuzzers.txt in the build folder.
function(tovik_fuzzer name)
  cmake_parse_arguments(F "" "SOURCE;CORPUS" "" ${ARGN})
  if(NOT TOVIK_FUZZ)
    return()
  endif()
  add_executable(${name} ${F_SOURCE})
  target_link_libraries(${name} PRIVATE tovik_core)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz)
  tovik_warnings(${name})
  file(APPEND ${PROJECT_BINARY_DIR}/fuzzers.txt
       "${name} ${CMAKE_CURRENT_SOURCE_DIR}/${F_CORPUS}\n")
endfunction()
