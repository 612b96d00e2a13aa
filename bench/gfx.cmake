# Drawing and presenting the play screen, in microseconds per frame. The present case
# needs an X display (run it under Xvfb); without one it is skipped.
vantrel_bench(bench_gfx_play_screen gfx_play_screen.cpp ${CMAKE_SOURCE_DIR}/tests/gfx/gfx_fixture.cpp)
target_include_directories(bench_gfx_play_screen PRIVATE ${CMAKE_SOURCE_DIR}/tests/gfx)

# Drawing one title-screen frame, in microseconds, without and with the fun-mode zoom.
vantrel_bench(bench_gfx_title gfx_title.cpp ${CMAKE_SOURCE_DIR}/tests/gfx/gfx_fixture.cpp)
target_include_directories(bench_gfx_title PRIVATE ${CMAKE_SOURCE_DIR}/tests/gfx)

# Presenting a frame to a real window at scale 1, 2 and 3 (needs an X display).
vantrel_bench(bench_gfx_window_present gfx_window_present.cpp)
