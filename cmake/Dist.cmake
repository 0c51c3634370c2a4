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
# time stamps are the commit's.
set(msgfind_dist_machines x86_64 aarch64)

find_program(MSGFIND_TAR tar REQUIRED)
execute_process(COMMAND "${MSGFIND_TAR}" --version OUTPUT_VARIABLE msgfind_tar_version)
if(NOT msgfind_tar_version MATCHES "GNU tar")
  message(FATAL_ERROR "The archives need GNU tar (apt-get install tar), not ${MSGFIND_TAR}")
endif()

# The archives' time stamps are the last commit's, from git, unless
# SOURCE_DATE_EPOCH gives them: without either, say so now rather than
# after the builds.
find_program(MSGFIND_GIT git)
if(NOT MSGFIND_GIT AND NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  message(FATAL_ERROR "The archives' time stamps are the last commit's, which git tells, and git is missing: "
                      "apt-get install git, or set SOURCE_DATE_EPOCH to the commit's time in seconds since 1970")
endif()

set(msgfind_archives)
set(msgfind_archive_names)
foreach(machine IN LISTS msgfind_dist_machines)
  find_program(MSGFIND_CXX_${machine} ${machine}-linux-gnu-g++)
  if(NOT MSGFIND_CXX_${machine})
    string(REPLACE "_" "-" package "g++-${machine}-linux-gnu") # Debian's name
    message(FATAL_ERROR "The ${machine} archive needs ${machine}-linux-gnu-g++: apt-get install ${package}")
  endif()
  set(name "msgfind-${PROJECT_VERSION}-${machine}-linux")
  set(archive "${PROJECT_BINARY_DIR}/${name}.tar.gz")
  set(build "${PROJECT_BINARY_DIR}/${machine}")
  set(stage "${PROJECT_BINARY_DIR}/stage-${machine}")
  add_custom_command(
    OUTPUT "${archive}"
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
  # Built anew each time: the machine's build itself knows what changed.
  set_property(SOURCE "${archive}" PROPERTY SYMBOLIC ON)
  list(APPEND msgfind_archives "${archive}")
  list(APPEND msgfind_archive_names "${name}.tar.gz")
endforeach()

add_custom_target(dist
  COMMAND "${CMAKE_COMMAND}" -E sha256sum ${msgfind_archive_names} > SHA256SUMS
  DEPENDS ${msgfind_archives}
  WORKING_DIRECTORY "${PROJECT_BINARY_DIR}"
  COMMENT "Writing SHA256SUMS"
  VERBATIM)
