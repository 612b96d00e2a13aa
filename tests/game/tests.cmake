vantrel_test(game_random_test game/random_test.cpp)
vantrel_test(game_rules_test game/player_test.cpp game/floor_field_test.cpp
  game/collision_test.cpp game/combo_test.cpp game/play_rules_test.cpp)
vantrel_test(game_ghost_test game/ghost_test.cpp)
# It reaches the replay browser, whose export renders in the game (the game's library first,
# as the export in it needs the renderer's after it).
target_link_libraries(game_rules_test PRIVATE vantrel_core vantrel_video)
