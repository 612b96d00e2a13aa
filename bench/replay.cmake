# The replay browser on 10,000 replays in the real game under X: time to the first frame,
# frames per second while scrolling and while exporting a replay to video.
add_executable(bench_replay_browser replay_browser.cpp)
target_link_libraries(bench_replay_browser PRIVATE vantrel_core)
target_compile_definitions(bench_replay_browser PRIVATE VANTREL_RUN_DIR="${VANTREL_RUN_DIR}"
  VANTREL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
target_compile_definitions(bench_replay_verify PRIVATE
  VANTREL_LONG_CLIMB="${CMAKE_SOURCE_DIR}/tests/replay/data/long_climb_4.kvl")
# Replays whose log is a hole on disk: the longest a game can make loads, longer ones (up to
# 2 and 10 GiB) are refused from their header; time and peak memory of each load.
vantrel_bench(bench_replay_sparse replay_sparse.cpp)
# vantrel-replay verify -j N over 2,000 replays on 1, 2, 4 and all cores, beside one core.
vantrel_bench(bench_replay_verify_jobs replay_verify_jobs.cpp)
# How long vantrel-replay's commands take to start, beside a bare program and the renderer.
add_executable(bench_replay_tool_start replay_tool_start.cpp)
target_compile_definitions(bench_replay_tool_start PRIVATE VANTREL_RUN_DIR="${VANTREL_RUN_DIR}"
  VANTREL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
add_dependencies(bench_replay_tool_start vantrel-replay bench_bare_c bench_bare_cpp bench_curl_start)
# Its anchors: programs that do nothing in C and in C++, and one that only starts libcurl.
add_executable(bench_bare_c bare_c.c)
add_executable(bench_bare_cpp bare_cpp.cpp)
add_executable(bench_curl_start bare_c.c)
target_compile_definitions(bench_curl_start PRIVATE CURL_START)
target_link_libraries(bench_curl_start PRIVATE PkgConfig::LIBCURL)
target_compile_definitions(bench_replay_tool_start PRIVATE
  VANTREL_BENCH_DIR="${CMAKE_CURRENT_BINARY_DIR}")
