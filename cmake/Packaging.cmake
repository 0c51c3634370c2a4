# Installation and the Debian package.
#
# `cmake --install` puts the binary, the compressed man page, the docs, the
# example export and the completions for bash, zsh and fish under the GNU
# directories of CMAKE_INSTALL_PREFIX (`--strip` strips the binary, as the
# package's is);
# `cpack` (through the `package` preset) wraps the same tree in a .deb.
include(GNUInstallDirs)

# Directories the install creates: 0755 whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

msgfind_find_tool(MSGFIND_GZIP gzip gzip "to compress the man page and the changelog")

# gzip -9n: best compression, no name or timestamp in the header, so the
# same source always gives the same bytes.
function(msgfind_gzip source output)
  add_custom_command(
    OUTPUT "${output}"
    COMMAND "${MSGFIND_GZIP}" -9n -c "${source}" > "${output}"
    DEPENDS "${source}"
    COMMENT "Compressing ${source}"
    VERBATIM)
endfunction()

set(MSGFIND_CHANGELOG_GZ "${PROJECT_BINARY_DIR}/changelog.gz")
msgfind_gzip("${PROJECT_SOURCE_DIR}/packaging/changelog" "${MSGFIND_CHANGELOG_GZ}")
add_custom_target(msgfind_docs ALL DEPENDS "${MSGFIND_CHANGELOG_GZ}")

install(TARGETS msgfind RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
# A stripped binary loses the compilers' version notes (.comment) as well,
# which strip keeps: nothing in them is needed to run it.
msgfind_find_tool(MSGFIND_OBJCOPY objcopy binutils "to strip the installed binary" "${CMAKE_OBJCOPY}")
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${MSGFIND_OBJCOPY}\" --remove-section=.comment
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:msgfind>\"
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()")
# The man page, with the version and the docs folder of the prefix filled in
# when installing.
install(CODE "
  set(MSGFIND_MAN_SOURCE \"${PROJECT_SOURCE_DIR}/doc/msgfind.1\")
  set(MSGFIND_MAN_WORK \"${PROJECT_BINARY_DIR}/man-page\")
  set(MSGFIND_VERSION \"${PROJECT_VERSION}\")
  set(MSGFIND_DOCDIR \"${CMAKE_INSTALL_DOCDIR}\")
  set(MSGFIND_MANDIR \"${CMAKE_INSTALL_MANDIR}\")
  set(MSGFIND_GZIP \"${MSGFIND_GZIP}\")")
install(SCRIPT cmake/InstallManPage.cmake)
install(FILES README.md CHANGELOG.md packaging/copyright "${MSGFIND_CHANGELOG_GZ}"
        DESTINATION "${CMAKE_INSTALL_DOCDIR}")
# The example export, so that the man page's examples run from the docs
# folder as they do from the source tree.
install(FILES examples/export.csv DESTINATION "${CMAKE_INSTALL_DOCDIR}/examples")
# The chart the README shows, at the place it names.
install(FILES bench/peers.png DESTINATION "${CMAKE_INSTALL_DOCDIR}/bench")
# The completions, each where its shell loads it on demand, by command name.
# bash-completion and fish read these folders under every prefix that
# XDG_DATA_DIRS names, and under /usr and ~/.local in any case.
install(FILES packaging/msgfind.bash-completion
        DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions"
        RENAME msgfind)
install(FILES packaging/msgfind.fish-completion
        DESTINATION "${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d"
        RENAME msgfind.fish)
# zsh reads its fpath: Debian's has vendor-completions under /usr, for
# packages, and site-functions under /usr/local; another prefix's
# site-functions must be added to it. Chosen by the prefix installed to.
install(CODE [[
  if(CMAKE_INSTALL_PREFIX MATCHES "^/usr/?$")
    set(msgfind_zsh_folder vendor-completions)
  else()
    set(msgfind_zsh_folder site-functions)
  endif()]])
install(FILES packaging/msgfind.zsh-completion
        DESTINATION "${CMAKE_INSTALL_DATADIR}/zsh/\${msgfind_zsh_folder}"
        RENAME _msgfind)

# lintian's overrides, with their reasons: for the package alone (see below).
install(FILES packaging/lintian-overrides DESTINATION "${CMAKE_INSTALL_DATADIR}/lintian/overrides"
        RENAME msgfind COMPONENT deb EXCLUDE_FROM_ALL)

# The Debian package. Built with the `package` preset, which has the release
# preset's hardening flags and MSGFIND_DEB, so that the programs CPack's
# Debian generator runs are looked for now rather than after the build:
# file, which finds the binaries among the files packed, and
# dpkg-shlibdeps, which lists the libraries they need.
if(MSGFIND_DEB)
  msgfind_find_tool(MSGFIND_FILE file file "to find the binaries among the package's files")
  msgfind_find_tool(MSGFIND_DPKG_SHLIBDEPS dpkg-shlibdeps dpkg-dev "to list the libraries the package needs")
endif()
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME msgfind)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "msgfind maintainers <maintainers@users.noreply.c-seed-f4603d4b.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "find every message one user wrote in CSV chat exports")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "msgfind searches CSV exports of Discord chats, one file or a whole folder
of them, for the messages written by one user, given by id. Each message
found is written to standard error as one CSV row (author id, name, date,
content, attachments and the export it came from) and can be appended to a
result file as well.
.
Every export is read whole and checked strictly: one that is not
well-formed CSV is rejected with the line and column of the fault, and
none of its records is used.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Library dependencies are computed from the binary by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Only what the install rules above name goes into the package: every
# install, and the package's own component.
set(CPACK_DEB_COMPONENT_INSTALL OFF)
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};msgfind;ALL;/" "${PROJECT_BINARY_DIR};msgfind;deb;/")
include(CPack)
