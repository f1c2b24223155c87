# The Debian package: both programs, the desktop files, a man page for each
# program (help2man reads their --help) and the Debian documentation files.
# `cpack -G DEB` in the build folder makes it; scripts/check-package.sh
# builds, checks and tries it.
include(GNUInstallDirs)

set(SORVIK_PACKAGE_NAME sorvik-downloader)
set(SORVIK_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/${SORVIK_PACKAGE_NAME})
set(SORVIK_PACKAGING_BUILD ${CMAKE_BINARY_DIR}/packaging)

# Man pages, generated from --help and --version. Each page's Chinese NAME
# line, its SYNOPSIS and its other sections come from packaging/man;
# finish-man-page.pl mends what help2man makes of Chinese text. The pages
# name the audio helper's folder, which only the install knows (cmake
# --install --prefix, the package's /usr): install-man-pages.cmake writes
# it in at install time and compresses the pages as Debian keeps them.
find_program(HELP2MAN help2man)
find_program(GZIP gzip REQUIRED)
find_program(PERL perl)
set(SORVIK_MAN_PAGES)
if(HELP2MAN AND PERL)
  foreach(program sorvik-downloader sorvik-get)
    set(page ${SORVIK_PACKAGING_BUILD}/${program}.1.in)
    add_custom_command(
      OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8
              ${HELP2MAN} --no-info --locale=C.UTF-8 --section=1
              --include=${CMAKE_CURRENT_LIST_DIR}/man/${program}.h2m
              --output=${SORVIK_PACKAGING_BUILD}/${program}.help2man
              $<TARGET_FILE:${program}>
      COMMAND ${PERL} ${CMAKE_CURRENT_LIST_DIR}/man/finish-man-page.pl
              ${SORVIK_PACKAGING_BUILD}/${program}.help2man ${page}
      DEPENDS ${program} ${CMAKE_CURRENT_LIST_DIR}/man/${program}.h2m
              ${CMAKE_CURRENT_LIST_DIR}/man/finish-man-page.pl
      COMMENT "Man page of ${program}"
      VERBATIM)
    list(APPEND SORVIK_MAN_PAGES ${page})
  endforeach()
  add_custom_target(sorvik_man_pages ALL DEPENDS ${SORVIK_MAN_PAGES})
  install(CODE "
    set(SORVIK_MAN_PAGES \"${SORVIK_MAN_PAGES}\")
    set(SORVIK_MAN_STAGE \"${SORVIK_PACKAGING_BUILD}/installed-man\")
    set(SORVIK_MAN_DIR \"${CMAKE_INSTALL_MANDIR}/man1\")
    set(SORVIK_AUDIO_HELPER_INSTALL_DIR \"${SORVIK_AUDIO_HELPER_INSTALL_DIR}\")
    set(SORVIK_GZIP \"${GZIP}\")
    include(\"${CMAKE_CURRENT_LIST_DIR}/man/install-man-pages.cmake\")")
else()
  message(STATUS "help2man or perl not found: no man pages (scripts/install-deps.sh installs them)")
endif()

# The changelog of a native package, compressed the same way.
add_custom_command(
  OUTPUT ${SORVIK_PACKAGING_BUILD}/changelog.gz
  COMMAND ${GZIP} -9nc ${CMAKE_CURRENT_LIST_DIR}/debian/changelog > ${SORVIK_PACKAGING_BUILD}/changelog.gz
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/debian/changelog
  VERBATIM)
add_custom_target(sorvik_changelog ALL DEPENDS ${SORVIK_PACKAGING_BUILD}/changelog.gz)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${SORVIK_PACKAGING_BUILD}/changelog.gz
        DESTINATION ${SORVIK_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${SORVIK_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Sorvik下载工具 developers")
set(CPACK_PACKAGE_CONTACT "The Sorvik Downloader developers <maintainers@sorvikdownloader.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "save the media files of song videos from their play pages")
# CPack puts the summary first and indents these lines; an empty line
# becomes the " ." of a new paragraph.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Sorvik Downloader is a small single-window tool for the Sorvik song-video
site. Its window embeds a web browser for the site's play pages; one click
parses the page shown, or a typed address, for the address of its media
file, and a second click downloads that file. The interface is in
Simplified Chinese.

The package also holds sorvik-get, which parses play pages and downloads
their media from the command line: lists of pages, several downloads at
once, resuming of broken downloads, and for pages that need a login the
cookies of a Netscape-format cookie file (the format that browsers' cookie
export add-ons and curl -c write).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Without a Chinese font every caption is a row of boxes.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk | fonts-wqy-microhei | fonts-wqy-zenhei | fonts-arphic-uming")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_STRIP_FILES ON)
set(CPACK_THREADS 8)
include(CPack)
