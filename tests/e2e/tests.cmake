vantrel_test(e2e_startup_test e2e/startup_test.cpp)
vantrel_test(e2e_menus_test e2e/menus_test.cpp)
vantrel_test(e2e_no_display_test e2e/no_display_test.cpp)
vantrel_test(e2e_damaged_config_test e2e/damaged_config_test.cpp)
find_package(X11 REQUIRED)
vantrel_test(e2e_desktop_test e2e/desktop_test.cpp)
target_link_libraries(e2e_desktop_test PRIVATE X11::X11)
# Preloaded into the game by one desktop test: graphics modes refused from a moment on.
add_library(vantrel_refuse_modes MODULE support/refuse_modes.cpp)
target_link_libraries(vantrel_refuse_modes PRIVATE ${CMAKE_DL_LIBS})
target_link_libraries(vantrel_refuse_modes PRIVATE PkgConfig::ALLEGRO)
add_dependencies(e2e_desktop_test vantrel_refuse_modes)
target_compile_definitions(e2e_desktop_test PRIVATE
  REFUSE_MODES_LIBRARY="$<TARGET_FILE:vantrel_refuse_modes>")
vantrel_test(e2e_install_test e2e/install_test.cpp)
target_compile_definitions(e2e_install_test PRIVATE VANTREL_BINARY_DIR="${CMAKE_BINARY_DIR}")
vantrel_test(e2e_gamepad_test e2e/gamepad_e2e_test.cpp)
target_link_libraries(e2e_gamepad_test PRIVATE X11::X11)
# Online play against the real score server (its process fixtures) and the replay tool.
vantrel_test(e2e_online_test e2e/online_e2e_test.cpp)
target_link_libraries(e2e_online_test PRIVATE server_test_fixtures)
add_dependencies(e2e_online_test vantrel vantrel-server vantrel-replay)
# The replay browser's file selector, export and name edit with the emulated pad alone.
vantrel_test(e2e_gamepad_browser_test e2e/gamepad_browser_e2e_test.cpp)
# Racing a replay from the browser, its ghost beside the live game.
vantrel_test(e2e_race_test e2e/race_e2e_test.cpp)
# It reaches the replay browser, whose export renders in the game (the game's library first,
# as the export in it needs the renderer's after it).
target_link_libraries(e2e_desktop_test PRIVATE vantrel_core vantrel_video)
