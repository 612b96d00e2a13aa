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

# Two packages from the one tree: the game (component game, package vantrel) for players'
# desktops, and the score server (component server, package vantrel-server) for a machine
# that may have no display at all. Neither needs the other.
install(TARGETS vantrel vantrel-replay RUNTIME DESTINATION ${VANTREL_INSTALL_BINDIR} COMPONENT game)
# The renderer that `vantrel-replay render` runs, a program of the package's own: vantrel-replay
# looks for it in ../lib/vantrel from where it is.
install(TARGETS vantrel-replay-render RUNTIME DESTINATION lib/vantrel COMPONENT game)
install(DIRECTORY ${VANTREL_RUN_DIR}/data ${VANTREL_RUN_DIR}/characters
  DESTINATION ${VANTREL_INSTALL_DATADIR} COMPONENT game)
install(FILES packaging/gamepad.txt DESTINATION ${VANTREL_INSTALL_DATADIR} COMPONENT game)
install(FILES packaging/vantrel.desktop DESTINATION share/applications COMPONENT game)
# What software centres show: appstreamcli validate checks it (tests/e2e/install_test.cpp).
install(FILES packaging/org.example.vantrel.metainfo.xml DESTINATION share/metainfo COMPONENT game)
foreach(s ${_icon_sizes})
  install(FILES ${_pkg}/icons/${s}x${s}/apps/vantrel.png
    DESTINATION share/icons/hicolor/${s}x${s}/apps COMPONENT game)
endforeach()
install(FILES ${_pkg}/vantrel.6.gz ${_pkg}/vantrel-replay.6.gz DESTINATION share/man/man6
  COMPONENT game)
install(FILES packaging/copyright ${_pkg}/changelog.gz DESTINATION share/doc/vantrel COMPONENT game)

# The score server: the program, its manual page and a systemd unit naming the program where
# this installation puts it (the prefix is known only when installing). A daemon for the
# operator, beside its manual's section 8: sbin, not the players' games folder. The unit
# listens on loopback only; the example drop-in beside the documentation opens it.
install(TARGETS vantrel-server RUNTIME DESTINATION sbin COMPONENT server)
install(FILES ${_pkg}/vantrel-server.8.gz DESTINATION share/man/man8 COMPONENT server)
# The pages' logo, icon, poster and colours, drawn by the content generator like the game's
# own pictures; the server finds them at ../share/vantrel-server/web from sbin.
install(FILES ${VANTREL_RUN_DIR}/web/logo.png ${VANTREL_RUN_DIR}/web/icon.png
  ${VANTREL_RUN_DIR}/web/poster.png ${VANTREL_RUN_DIR}/web/palette.css
  DESTINATION share/vantrel-server/web COMPONENT server)
install(FILES packaging/copyright ${_pkg}/changelog.gz DESTINATION share/doc/vantrel-server
  COMPONENT server)
install(CODE "
  set(VANTREL_SERVER_BIN \"\${CMAKE_INSTALL_PREFIX}/sbin/vantrel-server\")
  configure_file(\"${CMAKE_SOURCE_DIR}/packaging/vantrel-server.service.in\"
                 \"${_pkg}/unit/vantrel-server.service\" @ONLY)
  configure_file(\"${CMAKE_SOURCE_DIR}/packaging/listen.conf.in\"
                 \"${_pkg}/unit/listen.conf\" @ONLY)
  file(INSTALL \"${_pkg}/unit/vantrel-server.service\"
       DESTINATION \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\")
  file(INSTALL \"${_pkg}/unit/listen.conf\"
       DESTINATION \"\${CMAKE_INSTALL_PREFIX}/share/doc/vantrel-server/examples\")"
  COMPONENT server)

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL game server)
set(CPACK_PACKAGE_NAME vantrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Vantrel team")
set(CPACK_PACKAGE_CONTACT "The Vantrel team <team@vantrel.example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://vantrel.example.org/")

set(CPACK_DEBIAN_GAME_PACKAGE_NAME vantrel)
set(CPACK_DEBIAN_GAME_PACKAGE_SECTION games)
set(CPACK_COMPONENT_GAME_DESCRIPTION "arcade climbing game
Run left and right between the walls of an endless shaft, jump
from floor to floor (the faster you run, the higher you jump), bounce off
the walls and chain jumps over two floors or more into combos, before the
scrolling view catches up with you.
.
Every game is recorded as a replay; characters are folders anybody can add.
Ranked games go to the world tables of a vantrel-server.")
# Start-up failures are shown with xmessage.
set(CPACK_DEBIAN_GAME_PACKAGE_RECOMMENDS "x11-utils")
set(CPACK_DEBIAN_GAME_PACKAGE_SUGGESTS "vantrel-server")

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME vantrel-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION games)
set(CPACK_COMPONENT_SERVER_DESCRIPTION "world tables server for the Vantrel climbing game
vantrel-server keeps world tables in which every run is proven by its
replay: a ranked game starts from a seed the server hands out, and the
server plays the replay again through the game's own rules before it
enters the run. SQLite or PostgreSQL, HTTP or TLS, with a systemd unit that
listens on loopback until told otherwise.")
set(CPACK_DEBIAN_SERVER_PACKAGE_SUGGESTS "postgresql")
# The server's files came with the game's own package before the two were apart.
set(CPACK_DEBIAN_SERVER_PACKAGE_REPLACES "vantrel (<= 1.3.1)")
include(CPack)
