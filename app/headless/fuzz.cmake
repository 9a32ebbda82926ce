# The headless host's line reader and the dispatcher under libFuzzer. The fuzz build leaves the
# application out, so what they need is built here from its sources: the reader alone (the JSON
# library, core/base and core/json), and for the dispatcher the application modules it calls with
# the fakes of what surrounds it. The desktop's platform parts (GTK, GIO) and the jobs' real work, which
# would run the engines on the fuzzer's paths, stay out.
if(TOVIK_FUZZ)
  add_executable(command_line_fuzz ${CMAKE_CURRENT_LIST_DIR}/command_line_fuzz.cpp
                                   ${CMAKE_CURRENT_LIST_DIR}/command_line.cpp)
  target_link_libraries(command_line_fuzz PRIVATE tovik_json nlohmann_json::nlohmann_json)
  target_link_options(command_line_fuzz PRIVATE -fsanitize=fuzzer)
  set_target_properties(command_line_fuzz PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                                                     ${PROJECT_BINARY_DIR}/fuzz)
  tovik_warnings(command_line_fuzz)
  file(APPEND ${PROJECT_BINARY_DIR}/fuzzers.txt
       "command_line_fuzz ${CMAKE_CURRENT_LIST_DIR}/fuzz_corpus/command_line\n")

  set(app ${CMAKE_CURRENT_LIST_DIR}/..)
  add_executable(dispatch_fuzz
    ${CMAKE_CURRENT_LIST_DIR}/dispatch_fuzz.cpp ${CMAKE_CURRENT_LIST_DIR}/command_line.cpp
    ${app}/sync/pool_runner.cpp ${app}/sync/counting_semaphore.cpp ${app}/sync/ranked_mutex.cpp
    ${app}/sync/manual_runner.cpp
    ${app}/host/fake_host.cpp
    ${app}/events/events.cpp
    ${app}/settings/app_settings.cpp ${app}/settings/settings_file.cpp
    ${app}/settings/config_folder.cpp ${app}/settings/current_settings.cpp
    ${app}/jobs/job_clock.cpp ${app}/jobs/job.cpp ${app}/jobs/jobs.cpp ${app}/jobs/hand_off_runner.cpp
    ${app}/jobs/job_tasks.cpp
    ${app}/jobs/fake_work.cpp
    ${app}/state/state.cpp ${app}/state/apply_settings.cpp
    ${app}/wheel/wheel_content.cpp
    ${app}/pages/file_lists.cpp ${app}/commands/memory_desktop.cpp
    ${app}/commands/command_args.cpp ${app}/commands/dispatcher.cpp ${app}/commands/app_info.cpp
    ${app}/commands/file_info.cpp ${app}/commands/quick_actions.cpp
    ${app}/commands/task_commands.cpp
    ${app}/commands/fake_shell.cpp ${app}/commands/fake_task_work.cpp)
  # The engine modules those sources call, and no more: the fuzz build compiles just what its
  # targets link.
  # The page's file lists read URIs through GLib, which the engine no longer brings along now that
  # the picture module opens librsvg only when a drawing is first read.
  pkg_check_modules(DISPATCH_GLIB REQUIRED IMPORTED_TARGET glib-2.0)
  target_link_libraries(dispatch_fuzz PRIVATE tovik_external tovik_formats tovik_json tovik_media
                                              tovik_pdf tovik_picture tovik_tools
                                              nlohmann_json::nlohmann_json PkgConfig::DISPATCH_GLIB)
  # In a unity build its sources are batched a module at a time, as the modules' own libraries
  # are: a name local to a file is unique within its module, not across modules.
  get_target_property(dispatch_sources dispatch_fuzz SOURCES)
  foreach(source ${dispatch_sources})
    get_filename_component(folder ${source} DIRECTORY)
    get_filename_component(module ${folder} NAME)
    set_source_files_properties(${source} PROPERTIES UNITY_GROUP ${module})
  endforeach()
  set_target_properties(dispatch_fuzz PROPERTIES UNITY_BUILD_MODE GROUP)
  target_link_options(dispatch_fuzz PRIVATE -fsanitize=fuzzer)
  set_target_properties(dispatch_fuzz PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz)
  tovik_warnings(dispatch_fuzz)
  file(APPEND ${PROJECT_BINARY_DIR}/fuzzers.txt
       "dispatch_fuzz ${CMAKE_CURRENT_LIST_DIR}/fuzz_corpus/dispatch\n")
endif()
