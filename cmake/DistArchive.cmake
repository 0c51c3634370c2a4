# Packs one machine's install into its archive, run by Dist.cmake with
# MSGFIND_STAGE (the install, made as for /usr/local), MSGFIND_NAME (the
# archive's one folder), MSGFIND_ARCHIVE, MSGFIND_SOURCE, MSGFIND_TAR (GNU
# tar), MSGFIND_GZIP and MSGFIND_GIT (git, or a -NOTFOUND value).
#
# The same commit always gives the same bytes: entries sorted by name, owned
# by 0:0, modes u=rwX,go=rX whatever the umask, every time stamp the
# commit's (SOURCE_DATE_EPOCH when set, as for sources without git), no
# access or change times, and gzip -9n (no name or time stamp).
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch "$ENV{SOURCE_DATE_EPOCH}")
elseif(NOT MSGFIND_GIT)
  message(FATAL_ERROR "The archive's time stamps are the last commit's, which git tells, and git is missing: "
                      "apt-get install git, or set SOURCE_DATE_EPOCH to the commit's time in seconds since 1970")
else()
  execute_process(COMMAND "${MSGFIND_GIT}" -C "${MSGFIND_SOURCE}" log -1 --format=%ct
                  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_VARIABLE why
                  ERROR_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
  if(failed OR NOT epoch)
    message(FATAL_ERROR "The archive's time stamps are the last commit's, and git could not tell it (${why}): "
                        "build from a git clone, or set SOURCE_DATE_EPOCH to the commit's time in seconds since 1970")
  endif()
endif()

cmake_path(GET MSGFIND_STAGE PARENT_PATH parent)
file(REMOVE_RECURSE "${parent}/${MSGFIND_NAME}")
file(RENAME "${MSGFIND_STAGE}" "${parent}/${MSGFIND_NAME}")
execute_process(
  COMMAND "${MSGFIND_TAR}" --create --file=- --sort=name --format=posix
          --pax-option=exthdr.name=%d/PaxHeaders/%f,delete=atime,delete=ctime
          --mtime=@${epoch} --owner=0 --group=0 --numeric-owner --mode=u=rwX,go=rX
          "${MSGFIND_NAME}"
  COMMAND "${MSGFIND_GZIP}" -9n
  WORKING_DIRECTORY "${parent}"
  OUTPUT_FILE "${MSGFIND_ARCHIVE}"
  COMMAND_ERROR_IS_FATAL ANY)
