# Installs the man page, run by `cmake --install` (see Packaging.cmake): the
# page names the version and the docs folder of the prefix installed to,
# which is known only then. doc/msgfind.1 holds @VERSION@ and @DOCDIR@ for
# them; the page is compressed with gzip -9n (no name or time stamp, so the
# same source and prefix always give the same bytes).
#
# Set before it runs: MSGFIND_MAN_SOURCE, MSGFIND_MAN_WORK (a folder of the
# build, removed again), MSGFIND_VERSION, MSGFIND_DOCDIR and MSGFIND_MANDIR
# (each relative to the prefix, or absolute), MSGFIND_GZIP.
cmake_path(ABSOLUTE_PATH MSGFIND_DOCDIR BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}" NORMALIZE OUTPUT_VARIABLE docdir)
cmake_path(ABSOLUTE_PATH MSGFIND_MANDIR BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}" NORMALIZE OUTPUT_VARIABLE mandir)
# In roff a backslash is written \e and a minus sign \-.
string(REPLACE "\\" "\\e" docdir "${docdir}")
string(REPLACE "-" "\\-" docdir "${docdir}")

file(READ "${MSGFIND_MAN_SOURCE}" page)
string(REPLACE "@VERSION@" "${MSGFIND_VERSION}" page "${page}")
string(REPLACE "@DOCDIR@" "${docdir}" page "${page}")
file(REMOVE_RECURSE "${MSGFIND_MAN_WORK}")
file(WRITE "${MSGFIND_MAN_WORK}/msgfind.1" "${page}")
execute_process(COMMAND "${MSGFIND_GZIP}" -9n "${MSGFIND_MAN_WORK}/msgfind.1" COMMAND_ERROR_IS_FATAL ANY)
file(INSTALL "${MSGFIND_MAN_WORK}/msgfind.1.gz" DESTINATION "${mandir}/man1"
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(REMOVE_RECURSE "${MSGFIND_MAN_WORK}")
