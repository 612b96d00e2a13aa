vantrel_bench(game_replay_bench game_replay.cpp)
# Verifying replays without decoration: a climb past floor 2,000 and a folder of 1,000
# replays, in passes and replays per second.
vantrel_bench(bench_replay_verify replay_verify.cpp)

# A live game with a ghost beside it against one without: CPU per frame of a pass and a
# drawn play screen, and the ratio against the goal of 1.10.
vantrel_bench(bench_game_ghost game_ghost.cpp ${CMAKE_SOURCE_DIR}/tests/gfx/gfx_fixture.cpp)
target_include_directories(bench_game_ghost PRIVATE ${CMAKE_SOURCE_DIR}/tests/gfx ${CMAKE_SOURCE_DIR}/tests)
