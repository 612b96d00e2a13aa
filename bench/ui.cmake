add_executable(bench_menus ui_menu_cpu.cpp)
target_compile_definitions(bench_menus PRIVATE VANTREL_RUN_DIR="${VANTREL_RUN_DIR}")
# Key to picture through the X server, on a 1920x1080 desktop of its own with the window at
# 2x: Down in the main menu and jump in a game, in milliseconds.
find_package(X11 REQUIRED)
add_executable(bench_input_latency input_latency.cpp)
target_link_libraries(bench_input_latency PRIVATE X11::X11 X11::Xtst)
target_compile_definitions(bench_input_latency PRIVATE VANTREL_RUN_DIR="${VANTREL_RUN_DIR}")
