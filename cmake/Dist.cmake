# The portable archives, built by the dist preset (`cmake --workflow --preset
# dist`) into this build folder: for each machine, msgfind-VERSION-MACHINE-
# linux.tar.gz, then SHA256SUMS of them.
#
# Each machine has a build of its own below this folder, with the release
# preset's flags, linked statically (only the C++ and C libraries go in) by
# Debian's compiler for that machine, MACHINE-linux-gnu-g++: the native
# compiler on that machine, a cross compiler on the other. Its install, as
# for /usr/local and stripped, is packed by DistArchive.cmake so that the
# same commit always gives the same bytes: build paths are mapped away, the
# time stamps are the commit's. An archive whose cross compiler is missing
# is left out, in one line that says what builds it; this machine's own
# archive needs none.
set(msgfind_dist_machines x86_64 aarch64)

msgfind_find_tool(MSGFIND_TAR tar tar "GNU tar, to pack the archives")
if(MSGFIND_TAR)
  execute_process(COMMAND "${MSGFIND_TAR}" --version OUTPUT_VARIABLE msgfind_tar_version)
  if(NOT msgfind_tar_version MATCHES "GNU tar")
    msgfind_note_missing_tool("GNU tar" tar "to pack the archives (${MSGFIND_TAR} is another tar)")
  endif()
endif()

# The archives' time stamps are the last commit's, from git, unless
# SOURCE_DATE_EPOCH gives them.
find_program(MSGFIND_GIT git)
if(NOT MSGFIND_GIT AND NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(why "for the archives' time stamps, the last commit's (or set SOURCE_DATE_EPOCH to its time in seconds since 1970)")
  msgfind_note_missing_tool(git git "${why}")
endif()

set(msgfind_archives)
set(msgfind_archive_names)
set(msgfind_left_out)          # each archive left out, with what builds it
set(msgfind_left_out_packages) # the cross compilers' packages
foreach(machine IN LISTS msgfind_dist_machines)
  set(name "msgfind-${PROJECT_VERSION}-${machine}-linux")
  set(compiler ${machine}-linux-gnu-g++)
  string(REPLACE "_" "-" package "g++-${machine}-linux-gnu") # Debian's name for the cross compiler
  find_program(MSGFIND_CXX_${machine} ${compiler})
  # A cached path that no longer holds the compiler is as good as none.
  if(NOT EXISTS "${MSGFIND_CXX_${machine}}")
    if(machine STREQUAL CMAKE_HOST_SYSTEM_PROCESSOR)
      msgfind_note_missing_tool(${compiler} g++ "this machine's compiler, for ${name}.tar.gz")
    else()
      message(STATUS "Leaving out ${name}.tar.gz: it needs ${compiler} (apt-get install ${package})")
      list(APPEND msgfind_left_out "${name}.tar.gz (apt-get install ${package})")
      list(APPEND msgfind_left_out_packages ${package})
      # An archive of an earlier build would stand beside SHA256SUMS unlisted.
      file(REMOVE "${PROJECT_BINARY_DIR}/${name}.tar.gz")
    endif()
    continue()
  endif()
  set(archive "${PROJECT_BINARY_DIR}/${name}.tar.gz")
  set(build "${PROJECT_BINARY_DIR}/${machine}")
  set(stage "${PROJECT_BINARY_DIR}/stage-${machine}")
  # Built anew each time, the machine's build itself knowing what changed:
  # the command has an output that is never made, so it never is up to date.
  set(anew "${PROJECT_BINARY_DIR}/${name}.anew")
  add_custom_command(
    OUTPUT "${archive}" "${anew}"
    COMMAND "${CMAKE_COMMAND}" --preset release -B "${build}" -DMSGFIND_TESTS=OFF
            -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR=${machine}
            "-DCMAKE_CXX_COMPILER=${MSGFIND_CXX_${machine}}" -DCMAKE_EXE_LINKER_FLAGS=-static
            "-DCMAKE_CXX_FLAGS=-ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${build}=."
    COMMAND "${CMAKE_COMMAND}" --build "${build}"
    COMMAND "${CMAKE_COMMAND}" -E rm -rf "${stage}"
    COMMAND "${CMAKE_COMMAND}" -E env "DESTDIR=${stage}"
            "${CMAKE_COMMAND}" --install "${build}" --strip --prefix /usr/local
    COMMAND "${CMAKE_COMMAND}" "-DMSGFIND_STAGE=${stage}/usr/local" "-DMSGFIND_NAME=${name}"
            "-DMSGFIND_ARCHIVE=${archive}" "-DMSGFIND_SOURCE=${PROJECT_SOURCE_DIR}"
            "-DMSGFIND_TAR=${MSGFIND_TAR}" "-DMSGFIND_GZIP=${MSGFIND_GZIP}" "-DMSGFIND_GIT=${MSGFIND_GIT}"
            -P "${PROJECT_SOURCE_DIR}/cmake/DistArchive.cmake"
    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
    COMMENT "Building ${name}.tar.gz"
    # One machine's build at a time, each taking the machine's cores.
    USES_TERMINAL
    VERBATIM)
  set_property(SOURCE "${anew}" PROPERTY SYMBOLIC ON)
  list(APPEND msgfind_archives "${archive}")
  list(APPEND msgfind_archive_names "${name}.tar.gz")
endforeach()

if(NOT msgfind_archives AND msgfind_left_out_packages)
  # A machine that is neither, without a cross compiler: nothing to build.
  list(JOIN msgfind_left_out_packages " " packages)
  msgfind_note_missing_tool("a compiler" "${packages}" "for one archive at least")
endif()

set(msgfind_sums_comment "Writing SHA256SUMS")
if(msgfind_left_out)
  list(JOIN msgfind_left_out ", " left_out)
  string(APPEND msgfind_sums_comment " without ${left_out}")
endif()
add_custom_target(dist
  COMMAND "${CMAKE_COMMAND}" -E sha256sum ${msgfind_archive_names} > SHA256SUMS
  DEPENDS ${msgfind_archives}
  WORKING_DIRECTORY "${PROJECT_BINARY_DIR}"
  COMMENT "${msgfind_sums_comment}"
  VERBATIM)
