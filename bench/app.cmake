add_executable(bench_menu_idle app_idle_cpu.cpp)
target_compile_definitions(bench_menu_idle PRIVATE VANTREL_RUN_DIR="${VANTREL_RUN_DIR}")
# Start-up and idle beside a bare Allegro program built here as the anchor.
add_executable(bench_bare_window bare_window.cpp)
target_link_libraries(bench_bare_window PRIVATE PkgConfig::ALLEGRO)
add_executable(bench_start_idle start_and_idle.cpp)
add_dependencies(bench_start_idle bench_bare_window)
target_compile_definitions(bench_start_idle PRIVATE VANTREL_RUN_DIR="${VANTREL_RUN_DIR}"
  VANTREL_BARE_WINDOW="$<TARGET_FILE:bench_bare_window>")
