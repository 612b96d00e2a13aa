# Damaged and hostile files against every loader of the game.
vantrel_test(bad_input_test hostile/bad_input_test.cpp)
target_link_libraries(bad_input_test PRIVATE content_test_fixtures)
# It reaches the replay browser, whose export renders in the game (the game's library first,
# as the export in it needs the renderer's after it).
target_link_libraries(bad_input_test PRIVATE vantrel_core vantrel_video)
