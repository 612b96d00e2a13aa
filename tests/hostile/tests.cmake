# Damaged and hostile files against every loader of the game.
vantrel_test(bad_input_test hostile/bad_input_test.cpp)
target_link_libraries(bad_input_test PRIVATE content_test_fixtures)
