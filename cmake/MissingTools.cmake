# What a route of the build needs beside CMake, Ninja and the compiler:
# GoogleTest and Python 3 for the tests, gzip and objcopy for every
# install, git, GNU tar and this machine's compiler for the portable
# archives (the Debian package's build tools are debian/control's build
# dependencies, which dpkg-buildpackage checks). They are looked for when
# configuring, and every one that is missing is named in one message, each
# with the Debian package that has it, and one apt-get command for them
# all: not one per run, nor a failure after the build.

# msgfind_find_tool(VAR PROGRAM PACKAGE WHY [NAME...]): find_program(VAR)
# by the NAMEs, then PROGRAM; when none is found, PROGRAM is noted as
# missing, from PACKAGE, with WHY (what needs it).
function(msgfind_find_tool var program package why)
  find_program(${var} NAMES ${ARGN} ${program})
  if(NOT ${var})
    msgfind_note_missing_tool("${program}" "${package}" "${why}")
  endif()
endfunction()

# msgfind_note_missing_tool(PROGRAM PACKAGE WHY): PROGRAM is missing,
# PACKAGE has it, and WHY says what needs it.
function(msgfind_note_missing_tool program package why)
  set_property(GLOBAL APPEND PROPERTY msgfind_missing_tools "  ${program} (package ${package}): ${why}")
  set_property(GLOBAL APPEND PROPERTY msgfind_missing_packages "${package}")
endfunction()

# Stops the configure when anything was noted missing, naming it all.
function(msgfind_stop_if_tools_missing)
  get_property(tools GLOBAL PROPERTY msgfind_missing_tools)
  if(NOT tools)
    return()
  endif()
  get_property(packages GLOBAL PROPERTY msgfind_missing_packages)
  list(REMOVE_DUPLICATES packages)
  list(JOIN tools "\n" tools)
  list(JOIN packages " " packages)
  message(FATAL_ERROR "Missing, each with Debian's package for it:\n${tools}\n"
                      "Install them: apt-get install ${packages}")
endfunction()
