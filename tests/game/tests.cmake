vantrel_test(game_random_test game/random_test.cpp)
