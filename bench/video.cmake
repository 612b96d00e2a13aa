# Rendering replays to video: multiples of real time and memory, 3- and 10-minute replays,
# scale 1 and 2, MP4 and GIF. `bench_video_render [SCRATCH_DIR]`.
add_executable(bench_video_render video_render.cpp)
target_link_libraries(bench_video_render PRIVATE vantrel_core)
target_compile_definitions(bench_video_render PRIVATE VANTREL_RUN_DIR="${VANTREL_RUN_DIR}"
  VANTREL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
add_dependencies(bench_video_render vantrel-replay)
