# The installation in the layout Linux desktops expect (GNUInstallDirs), and the Debian package that
# `bash tools/dev.sh package` builds from it with CPack. Included by the top-level CMakeLists.txt.
include(GNUInstallDirs)
set(QUORVEL_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(QUORVEL_APP_ID org.talvern.Quorvel)

# The window icon at the sizes of the hicolor theme, made from icons/talvern_purple.png at build time.
add_executable(quorvel_iconsizes ${PROJECT_SOURCE_DIR}/tools/iconsizes.cpp)
target_link_libraries(quorvel_iconsizes PRIVATE Qt5::Gui quorvel_options)
set(QUORVEL_ICON_SIZES 16 24 32 48 64 128 256)
set(QUORVEL_ICON_DIR ${PROJECT_BINARY_DIR}/packaging/hicolor)
set(QUORVEL_ICON_FILES)
foreach(size IN LISTS QUORVEL_ICON_SIZES)
  list(APPEND QUORVEL_ICON_FILES ${QUORVEL_ICON_DIR}/${size}x${size}/apps/${QUORVEL_APP_ID}.png)
endforeach()
add_custom_command(
  OUTPUT ${QUORVEL_ICON_FILES}
  COMMAND ${CMAKE_COMMAND} -E env ${QUORVEL_SANITIZER_ENV}
          $<TARGET_FILE:quorvel_iconsizes> ${PROJECT_SOURCE_DIR}/icons/talvern_purple.png ${QUORVEL_ICON_DIR}
          ${QUORVEL_APP_ID} ${QUORVEL_ICON_SIZES}
  DEPENDS ${PROJECT_SOURCE_DIR}/icons/talvern_purple.png quorvel_iconsizes
  COMMENT "Writing the window icon at the theme's sizes"
  VERBATIM)

# The pages are dated by the release: the date of the changelog's newest entry, or the build's fixed
# time (SOURCE_DATE_EPOCH, which Debian's tools take from that same entry) when one is given.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  string(TIMESTAMP QUORVEL_RELEASE_DATE "%B %Y" UTC)
else()
  file(STRINGS ${QUORVEL_PACKAGING_DIR}/changelog QUORVEL_RELEASE_LINE REGEX "^ -- .*  [A-Z][a-z][a-z], " LIMIT_COUNT 1)
  string(REGEX REPLACE "^.*, +[0-9]+ ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) .*$" "\\1 \\2" QUORVEL_RELEASE_LINE
                       "${QUORVEL_RELEASE_LINE}")
  string(REGEX MATCH "^[A-Z][a-z][a-z] [0-9][0-9][0-9][0-9]$" QUORVEL_RELEASE_DATE "${QUORVEL_RELEASE_LINE}")
  if(NOT QUORVEL_RELEASE_DATE)
    message(FATAL_ERROR "packaging/changelog: no dated entry to date the man pages by")
  endif()
  set(QUORVEL_MONTHS Jan January Feb February Mar March Apr April May May Jun June Jul July Aug August Sep September
                     Oct October Nov November Dec December)
  string(SUBSTRING "${QUORVEL_RELEASE_DATE}" 0 3 QUORVEL_RELEASE_MONTH)
  string(SUBSTRING "${QUORVEL_RELEASE_DATE}" 4 4 QUORVEL_RELEASE_YEAR)
  list(FIND QUORVEL_MONTHS ${QUORVEL_RELEASE_MONTH} QUORVEL_MONTH_INDEX)
  math(EXPR QUORVEL_MONTH_INDEX "${QUORVEL_MONTH_INDEX} + 1")
  list(GET QUORVEL_MONTHS ${QUORVEL_MONTH_INDEX} QUORVEL_RELEASE_MONTH)
  set(QUORVEL_RELEASE_DATE "${QUORVEL_RELEASE_MONTH} ${QUORVEL_RELEASE_YEAR}")
endif()

# The man pages and the AppStream data carry the version and the install prefix; the man pages are
# compressed, as Debian's policy asks (man reads them so everywhere).
set(QUORVEL_MAN_FILES)
foreach(page quorvel quorvel-batch quorvel-dask)
  configure_file(${QUORVEL_PACKAGING_DIR}/${page}.1 ${PROJECT_BINARY_DIR}/packaging/${page}.1 @ONLY)
  add_custom_command(
    OUTPUT ${PROJECT_BINARY_DIR}/packaging/${page}.1.gz
    COMMAND gzip -9nf -k ${PROJECT_BINARY_DIR}/packaging/${page}.1
    DEPENDS ${PROJECT_BINARY_DIR}/packaging/${page}.1
    VERBATIM)
  list(APPEND QUORVEL_MAN_FILES ${PROJECT_BINARY_DIR}/packaging/${page}.1.gz)
endforeach()
add_custom_command(
  OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${QUORVEL_PACKAGING_DIR}/changelog ${PROJECT_BINARY_DIR}/packaging/changelog
  COMMAND gzip -9nf ${PROJECT_BINARY_DIR}/packaging/changelog
  DEPENDS ${QUORVEL_PACKAGING_DIR}/changelog
  VERBATIM)
configure_file(${QUORVEL_PACKAGING_DIR}/${QUORVEL_APP_ID}.metainfo.xml
               ${PROJECT_BINARY_DIR}/packaging/${QUORVEL_APP_ID}.metainfo.xml @ONLY)
add_custom_target(quorvel_install_files ALL
  DEPENDS ${QUORVEL_ICON_FILES} ${QUORVEL_MAN_FILES} ${PROJECT_BINARY_DIR}/packaging/changelog.gz)

install(TARGETS quorvel quorvel-batch RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# quorvel-dask (Python, on Dask) finds the quorvel-batch beside it.
install(PROGRAMS ${PROJECT_SOURCE_DIR}/dask/quorvel-dask DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/to_include/help.pdf DESTINATION ${CMAKE_INSTALL_DATADIR}/quorvel)
install(FILES ${QUORVEL_PACKAGING_DIR}/${QUORVEL_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_BINARY_DIR}/packaging/${QUORVEL_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${QUORVEL_ICON_DIR} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(FILES ${QUORVEL_MAN_FILES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${QUORVEL_PACKAGING_DIR}/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quorvel)
# The zstd filter plugin goes where HDF5 looks for plugins by default (Debian:
# /usr/lib/x86_64-linux-gnu/hdf5/serial/plugins, beside Debian's LZ4 and BZip2 plugins), so that h5dump
# and h5py read the working store with nothing set; its name is the program's own, so it replaces no
# file of another package. Under another prefix it goes to lib/hdf5/plugins there (then name that
# folder in HDF5_PLUGIN_PATH).
set(QUORVEL_HDF5_PLUGIN_DIR ${CMAKE_INSTALL_LIBDIR}/hdf5/plugins)
find_file(QUORVEL_HDF5_PUBCONF H5pubconf.h PATHS ${HDF5_C_INCLUDE_DIRS} NO_DEFAULT_PATH)
if(QUORVEL_HDF5_PUBCONF)
  file(STRINGS ${QUORVEL_HDF5_PUBCONF} default_plugin_dir REGEX "^#define H5_DEFAULT_PLUGINDIR \"")
  string(REGEX REPLACE "^#define H5_DEFAULT_PLUGINDIR \"([^\"]*)\".*" "\\1" default_plugin_dir "${default_plugin_dir}")
  string(FIND "${default_plugin_dir}" "${CMAKE_INSTALL_PREFIX}/" under_prefix)
  if(under_prefix EQUAL 0)
    file(RELATIVE_PATH QUORVEL_HDF5_PLUGIN_DIR ${CMAKE_INSTALL_PREFIX} ${default_plugin_dir})
  endif()
endif()
install(TARGETS quorvel_h5zstd LIBRARY DESTINATION ${QUORVEL_HDF5_PLUGIN_DIR})
add_dependencies(quorvel_install_files quorvel_h5zstd)

# The Debian package: quorvel_<version>_amd64.deb, its run-time dependencies worked out by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VENDOR Talvern)
set(CPACK_PACKAGE_CONTACT "Talvern <quorvel@talvern.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "n-grams and p-frames of a corpus with per-slot statistics")
# Lines of the extended description stay below 80 characters, as Debian asks.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Quorvel is a desktop tool for corpus linguistics. It lists every n-gram\n"
  "of the lengths you choose, or every p-frame (an n-gram with open slots,\n"
  "such as 'in the * of'), with its frequency, its range and, per open slot,\n"
  "the type/token ratio and the normalised entropy of the words that fill\n"
  "the slot. quorvel-batch makes the same lists without a window.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The SQLite driver is a plug-in that the program loads by name, so dpkg-shlibdeps cannot see it;
# quorvel-dask is a Python 3 script, and Dask is needed only by it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt5sql5-sqlite, python3")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, python3-dask, python3-distributed")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://talvern.org/quorvel")
include(CPack)
