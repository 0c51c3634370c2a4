# Cross-compiling for arm64 Linux with Debian's compiler (apt-get install
# g++-aarch64-linux-gnu). The programs built run under qemu's user-mode
# emulator (apt-get install qemu-user) with that compiler's libraries, whose
# CPU has every arm64 feature: ctest runs every test through it, and the
# end-to-end harness runs msgfind through it (tests/CMakeLists.txt). Use:
#   cmake --preset dev -B build/arm64-dev -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
# with GoogleTest for arm64 in CMAKE_PREFIX_PATH (.ci/run builds it from
# Debian's sources).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

find_program(MSGFIND_QEMU_AARCH64 qemu-aarch64)
if(NOT MSGFIND_QEMU_AARCH64)
  message(FATAL_ERROR "Running the arm64 build needs qemu-aarch64: apt-get install qemu-user")
endif()
# qemu's fullest CPU ("max"), with its own cheap pointer-authentication
# algorithm instead of the architecture's QARMA: the release build's branch
# protection signs every return, and QARMA in software makes it run some
# tests twenty times slower; signing and checking stay as they are.
set(CMAKE_CROSSCOMPILING_EMULATOR "${MSGFIND_QEMU_AARCH64}" -cpu max,pauth-impdef=on -L /usr/aarch64-linux-gnu)
