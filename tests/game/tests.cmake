vantrel_test(game_random_test game/random_test.cpp)
vantrel_test(game_rules_test game/player_test.cpp game/floor_field_test.cpp
  game/collision_test.cpp game/combo_test.cpp game/play_rules_test.cpp)
vantrel_test(game_ghost_test game/ghost_test.cpp)
