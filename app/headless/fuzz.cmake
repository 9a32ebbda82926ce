# The headless host's line reader under libFuzzer. The fuzz build leaves the application out, so
# the reader, which needs only the JSON library and core/base, is built here on its own.
if(TOVIK_FUZZ)
  add_executable(command_line_fuzz ${CMAKE_CURRENT_LIST_DIR}/command_line_fuzz.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/command_line.cpp)
  target_link_libraries(command_line_fuzz PRIVATE tovik_base nlohmann_json::nlohmann_json)
  target_link_options(command_line_fuzz PRIVATE -fsanitize=fuzzer)
  set_target_properties(command_line_fuzz PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                                                     ${PROJECT_BINARY_DIR}/fuzz)
  tovik_warnings(command_line_fuzz)
  file(APPEND ${PROJECT_BINARY_DIR}/fuzzers.txt
       "command_line_fuzz ${CMAKE_CURRENT_LIST_DIR}/fuzz_corpus/command_line\n")
endif()
