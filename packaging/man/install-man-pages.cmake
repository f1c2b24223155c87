# Installs the man pages, run by `cmake --install` and by CPack: the audio
# helper's place is written in as this install puts it, under the prefix
# that the install uses (which a build does not know), and each page is
# compressed as Debian keeps man pages (-n: no name or time stamp in the
# gzip header, so that two builds make the same file).
#
# Set by the install rule (packaging/package.cmake): SORVIK_MAN_PAGES (the
# built pages, "name.1.in"), SORVIK_MAN_STAGE (a folder of the build for
# the finished pages), SORVIK_MAN_DIR (where they go, relative to the
# prefix or absolute), SORVIK_AUDIO_HELPER_INSTALL_DIR (likewise) and
# SORVIK_GZIP.

function(sorvik_installed_path relative result)
  if(IS_ABSOLUTE "${relative}")
    set(${result} "${relative}" PARENT_SCOPE)
  else()
    set(${result} "${CMAKE_INSTALL_PREFIX}/${relative}" PARENT_SCOPE)
  endif()
endfunction()

sorvik_installed_path("${SORVIK_AUDIO_HELPER_INSTALL_DIR}/sorvik-audio" helper)
sorvik_installed_path("${SORVIK_MAN_DIR}" destination)
# As roff writes a path: a backslash is an escape and a hyphen a minus sign.
string(REPLACE "\\" "\\e" helper "${helper}")
string(REPLACE "-" "\\-" helper "${helper}")

file(MAKE_DIRECTORY "${SORVIK_MAN_STAGE}")
foreach(built IN LISTS SORVIK_MAN_PAGES)
  get_filename_component(name "${built}" NAME)
  string(REGEX REPLACE "\\.in$" "" name "${name}")
  file(READ "${built}" page)
  string(REPLACE "@SORVIK_AUDIO_HELPER@" "${helper}" page "${page}")
  file(WRITE "${SORVIK_MAN_STAGE}/${name}" "${page}")
  execute_process(COMMAND "${SORVIK_GZIP}" -9nf "${SORVIK_MAN_STAGE}/${name}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${SORVIK_MAN_STAGE}/${name}: ${failed}")
  endif()
  file(INSTALL "${SORVIK_MAN_STAGE}/${name}.gz" DESTINATION "${destination}")
endforeach()
