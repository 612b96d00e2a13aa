add_executable(bench_online_frames online_frames.cpp)
target_link_libraries(bench_online_frames PRIVATE Threads::Threads)
target_compile_definitions(bench_online_frames PRIVATE VANTREL_RUN_DIR="${VANTREL_RUN_DIR}")
