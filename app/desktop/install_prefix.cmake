# Run by `cmake --install` ahead of every copy (install(CODE) in this folder's CMakeLists.txt), and
# again by desktop_files.cmake, which an install of that component alone runs without it: refuses
# a prefix that the menu entry and the file managers' actions could not carry, so that a refused
# install writes nothing under it.
#
# Given: TOVIK_BINDIR (relative to the prefix). Sets `program`, the installed program's path.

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
