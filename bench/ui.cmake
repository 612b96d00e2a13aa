add_executable(bench_menus ui_menu_cpu.cpp)
target_compile_definitions(bench_menus PRIVATE VANTREL_RUN_DIR="${VANTREL_RUN_DIR}")
