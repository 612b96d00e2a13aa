vantrel_test(game_end_rules_test game/end_rules_test.cpp)
