# Run by `cmake --install` (install(CODE) in this folder's CMakeLists.txt): writes the menu entry
# and the file managers' actions with the installed program's absolute path, which is known only
# once the install prefix is, and installs them. The file managers start the program from a
# session whose PATH need not hold the prefix's bin folder.
#
# Given: TOVIK_TEMPLATES (this folder), TOVIK_STAGE (a build folder for the written files),
# TOVIK_BINDIR, TOVIK_DATADIR (relative to the prefix) and TOVIK_MIME_TYPES.

include("${TOVIK_TEMPLATES}/install_prefix.cmake")
set(TOVIK_EXEC "\"${program}\"")
set(TOVIK_SCRIPT_PROGRAM "'${program}'")

set(data "${CMAKE_INSTALL_PREFIX}/${TOVIK_DATADIR}")
# Each prefix has a staging folder of its own: two installs of one build may run at once (the
# tests do), and each writes its own program path into the files.
string(MD5 stage_key "${CMAKE_INSTALL_PREFIX}")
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
  set(staged "${TOVIK_STAGE}/${stage_key}/${folder}/${name}")
  configure_file("${TOVIK_TEMPLATES}/${template}" "${staged}" @ONLY)
  if(executable)
    set(mode OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  else()
    set(mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
  file(INSTALL DESTINATION "${data}/${folder}" TYPE FILE PERMISSIONS ${mode} FILES "${staged}")
endforeach()

# GIO's "Open With" menus learn which programs open a type from the applications folder's MIME
# cache (mimeinfo.cache) alone, so the cache is written afresh with the menu entry in it. A
# staged install (DESTDIR) leaves it to whatever installs the staged files. The desktop's
# defaults lists (mimeapps.list) still say which program a double-click opens: Tovik becomes
# one of the choices, and the default only for a type no defaults list names (README.md).
if(NOT "$ENV{DESTDIR}" STREQUAL "")
  return()
endif()
find_program(TOVIK_UPDATE_DESKTOP_DATABASE update-desktop-database)
if(TOVIK_UPDATE_DESKTOP_DATABASE)
  execute_process(COMMAND "${TOVIK_UPDATE_DESKTOP_DATABASE}" -q "${data}/applications"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(WARNING "tovik: update-desktop-database ${data}/applications failed (${status}); "
                    "\"Open With\" offers Tovik once it has run")
  endif()
else()
  message(WARNING "tovik: no update-desktop-database (Debian's desktop-file-utils): \"Open "
                  "With\" offers Tovik once it has run on ${data}/applications")
endif()
