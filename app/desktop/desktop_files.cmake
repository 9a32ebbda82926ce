# Run by `cmake --install` (install(CODE) in this folder's CMakeLists.txt): writes the menu entry
# and the file managers' actions with the installed program's absolute path, which is known only
# once the install prefix is, and installs them. The file managers start the program from a
# session whose PATH need not hold the prefix's bin folder.
#
# Given: TOVIK_TEMPLATES (this folder), TOVIK_STAGE (a build folder for the written files),
# TOVIK_BINDIR, TOVIK_DATADIR (relative to the prefix) and TOVIK_MIME_TYPES.

set(program "${CMAKE_INSTALL_PREFIX}/${TOVIK_BINDIR}/tovik")
# The paths go into desktop-entry Exec lines, in double quotes, and into a shell script, in
# single quotes. A path holding a character either form would have to escape is refused rather
# than written in a form some file manager reads differently.
if(program MATCHES "[\"'`$\\\\%\n]")
  message(FATAL_ERROR "tovik: the program's installed path ${program} holds a quote, a "
                      "backslash, a dollar, a backquote, a percent sign or a line break, which "
                      "the menu entry and the file managers' actions cannot carry; choose "
                      "another prefix")
endif()
set(TOVIK_EXEC "\"${program}\"")
set(TOVIK_SCRIPT_PROGRAM "'${program}'")

set(data "${CMAKE_INSTALL_PREFIX}/${TOVIK_DATADIR}")
# template | folder under the data folder | installed name | executable
set(files
    "app.tovik.desktop.desktop.in|applications|app.tovik.desktop.desktop|no"
    "file_manager/tovik-convert.nemo_action.in|nemo/actions|tovik-convert.nemo_action|no"
    # Dolphin runs a service menu from a user's own folder only when it is executable.
    "file_manager/tovik-convert.servicemenu.in|kio/servicemenus|tovik-convert.desktop|yes"
    "file_manager/tovik-convert.action.in|file-manager/actions|tovik-convert.desktop|no"
    # Nautilus reads scripts from the user's own data folder only.
    "file_manager/nautilus-script.in|nautilus/scripts|Convert with Tovik|yes")
foreach(entry IN LISTS files)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 template)
  list(GET parts 1 folder)
  list(GET parts 2 name)
  list(GET parts 3 executable)
  set(staged "${TOVIK_STAGE}/${folder}/${name}")
  configure_file("${TOVIK_TEMPLATES}/${template}" "${staged}" @ONLY)
  if(executable)
    set(mode OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  else()
    set(mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
  file(INSTALL DESTINATION "${data}/${folder}" TYPE FILE PERMISSIONS ${mode} FILES "${staged}")
endforeach()
