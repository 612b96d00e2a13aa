vantrel_bench(game_replay_bench game_replay.cpp)
# Verifying replays without decoration: a climb past floor 2,000 and a folder of 1,000
# replays, in passes and replays per second.
vantrel_bench(bench_replay_verify replay_verify.cpp)
