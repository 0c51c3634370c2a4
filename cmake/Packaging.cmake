# Installation.
#
# `cmake --install` puts the binary, the compressed man page, the docs, the
# example export and the completions for bash, zsh and fish under the GNU
# directories of CMAKE_INSTALL_PREFIX (`--strip` strips the binary, as the
# package's is). The portable archives (Dist.cmake) and the Debian package
# (debian/, whose dh_auto_install runs it) are this install too.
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
msgfind_gzip("${PROJECT_SOURCE_DIR}/debian/changelog" "${MSGFIND_CHANGELOG_GZ}")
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
install(FILES README.md CHANGELOG.md debian/copyright "${MSGFIND_CHANGELOG_GZ}"
        DESTINATION "${CMAKE_INSTALL_DOCDIR}")
# The example export, so that the man page's examples run from the docs
# folder as they do from the source tree.
install(FILES examples/export.csv DESTINATION "${CMAKE_INSTALL_DOCDIR}/examples")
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
