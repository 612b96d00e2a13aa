# Installation into a standard prefix and the Debian package (cmake --build build --target
# package). The program finds its data through the path from its binary folder to the data
# folder, so any prefix works, a temporary one included.
set(VANTREL_INSTALL_BINDIR "games" CACHE STRING "Where the programs go, below the prefix")
set(VANTREL_INSTALL_DATADIR "share/games/vantrel" CACHE STRING "Where data and characters go, below the prefix")
file(RELATIVE_PATH _data_from_bin /prefix/${VANTREL_INSTALL_BINDIR} /prefix/${VANTREL_INSTALL_DATADIR})
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/base/folders.cpp PROPERTIES
  COMPILE_DEFINITIONS "VANTREL_DATA_FROM_BIN=\"${_data_from_bin}\"")

# Icons from the content generator; manual pages and the changelog compressed as Debian
# wants them.
set(_pkg ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${_pkg})
set(_icon_sizes 16 32 48 64 128 256)
set(_icons "")
foreach(s ${_icon_sizes})
  list(APPEND _icons ${_pkg}/icons/${s}x${s}/apps/vantrel.png)
endforeach()
add_custom_command(OUTPUT ${_icons}
  COMMAND vantrel_contentgen --icons ${_pkg}/icons
  DEPENDS vantrel_contentgen
  COMMENT "Drawing the desktop icons" VERBATIM)
set(_compressed "")
foreach(f vantrel.6 vantrel-replay.6 vantrel-server.8 changelog)
  add_custom_command(OUTPUT ${_pkg}/${f}.gz
    COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/packaging/${f} > ${_pkg}/${f}.gz
    DEPENDS ${CMAKE_SOURCE_DIR}/packaging/${f})
  list(APPEND _compressed ${_pkg}/${f}.gz)
endforeach()
add_custom_target(vantrel_packaging_files ALL DEPENDS ${_icons} ${_compressed})

install(TARGETS vantrel vantrel-replay RUNTIME DESTINATION ${VANTREL_INSTALL_BINDIR})
install(DIRECTORY ${VANTREL_RUN_DIR}/data ${VANTREL_RUN_DIR}/characters
  DESTINATION ${VANTREL_INSTALL_DATADIR})
install(FILES packaging/gamepad.txt DESTINATION ${VANTREL_INSTALL_DATADIR})
install(FILES packaging/vantrel.desktop DESTINATION share/applications)
# What software centres show: appstreamcli validate checks it (tests/e2e/install_test.cpp).
install(FILES packaging/org.example.vantrel.metainfo.xml DESTINATION share/metainfo)
foreach(s ${_icon_sizes})
  install(FILES ${_pkg}/icons/${s}x${s}/apps/vantrel.png DESTINATION share/icons/hicolor/${s}x${s}/apps)
endforeach()
install(FILES ${_pkg}/vantrel.6.gz ${_pkg}/vantrel-replay.6.gz DESTINATION share/man/man6)
install(FILES packaging/copyright ${_pkg}/changelog.gz DESTINATION share/doc/vantrel)

# The score server: the program, its manual page and a systemd unit naming the program where
# this installation puts it (the prefix is known only when installing). A daemon for the
# operator, beside its manual's section 8: sbin, not the players' games folder.
install(TARGETS vantrel-server RUNTIME DESTINATION sbin)
install(FILES ${_pkg}/vantrel-server.8.gz DESTINATION share/man/man8)
install(CODE "
  set(VANTREL_SERVER_BIN \"\${CMAKE_INSTALL_PREFIX}/sbin/vantrel-server\")
  configure_file(\"${CMAKE_SOURCE_DIR}/packaging/vantrel-server.service.in\"
                 \"${_pkg}/unit/vantrel-server.service\" @ONLY)
  file(INSTALL \"${_pkg}/unit/vantrel-server.service\"
       DESTINATION \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\")")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Vantrel team")
set(CPACK_PACKAGE_CONTACT "The Vantrel team <team@vantrel.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "arcade climbing game")
# The synopsis comes from the summary; CPack indents these lines for the control file.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Run left and right between the walls of an endless shaft, jump
from floor to floor (the faster you run, the higher you jump), bounce off
the walls and chain jumps over two floors or more into combos, before the
scrolling view catches up with you.

Every game is recorded as a replay; characters are folders anybody can add.
vantrel-server keeps world tables in which every run is proven by its replay.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Start-up failures are shown with xmessage.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "x11-utils")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://vantrel.example.org/")
include(CPack)
