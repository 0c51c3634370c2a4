# Hardening flags for the release build, each only where the compiler (or
# the linker) takes it: -fcf-protection exists on x86 alone and
# -mbranch-protection on arm64 alone, so one list serves both machines.
# Applied to every target defined after this file is included.
include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)
include(CheckPIESupported)

# Flags that change the generated code: added when the compiler accepts them
# without a warning (clang only warns about an option for another machine),
# checked with -Wformat, without which -Werror=format-security is ignored.
set(CMAKE_REQUIRED_FLAGS "-Wformat -Werror")
foreach(flag IN ITEMS
    -fstack-protector-strong
    -fstack-clash-protection
    -fcf-protection
    -mbranch-protection=standard
    -Wformat
    -Werror=format-security)
  string(MAKE_C_IDENTIFIER "MSGFIND_CXX_HAS${flag}" var)
  check_cxx_compiler_flag("${flag}" ${var})
  if(${var})
    add_compile_options("${flag}")
  endif()
endforeach()
unset(CMAKE_REQUIRED_FLAGS)

# Checks in the C and C++ libraries; the C library's need optimisation, which
# the release build has.
add_compile_definitions(_FORTIFY_SOURCE=2 _GLIBCXX_ASSERTIONS)

# Read-only relocations, resolved at start-up.
foreach(flag IN ITEMS -Wl,-z,relro -Wl,-z,now)
  string(MAKE_C_IDENTIFIER "MSGFIND_LD_HAS${flag}" var)
  check_linker_flag(CXX "${flag}" ${var})
  if(${var})
    add_link_options("${flag}")
  endif()
endforeach()

# Position-independent executables, linked with -pie where that works.
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
check_pie_supported(LANGUAGES CXX)
