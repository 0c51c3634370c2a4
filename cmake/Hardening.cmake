# Hardening flags for the release build, each only where the compiler (or
# the linker) takes it. The control-flow protection is the target
# machine's own: -fcf-protection on x86, -mbranch-protection on arm64; the
# other machine's is not even tried, so a configure prints no failed check
# for a flag that could never apply. Applied to every target defined after
# this file is included.
include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)
include(CheckPIESupported)

# Flags that change the generated code: added when the compiler accepts them
# without a warning (clang only warns about an option for another machine),
# checked with -Wformat, without which -Werror=format-security is ignored.
set(msgfind_control_flow_protection)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86)$")
  set(msgfind_control_flow_protection -fcf-protection)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
  set(msgfind_control_flow_protection -mbranch-protection=standard)
endif()
set(CMAKE_REQUIRED_FLAGS "-Wformat -Werror")
foreach(flag IN ITEMS
    -fstack-protector-strong
    -fstack-clash-protection
    ${msgfind_control_flow_protection}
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
