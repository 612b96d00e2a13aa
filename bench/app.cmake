add_executable(bench_menu_idle app_idle_cpu.cpp)
target_compile_definitions(bench_menu_idle PRIVATE VANTREL_RUN_DIR="${VANTREL_RUN_DIR}")
