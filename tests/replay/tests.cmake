vantrel_test(replay_file_test replay/replay_file_test.cpp)
vantrel_test(replay_playback_test replay/playback_test.cpp)
vantrel_test(replay_browser_list_test replay/browser_list_test.cpp)
vantrel_test(replay_verify_test replay/verify_test.cpp)
vantrel_test(replay_browser_draw_test replay/browser_draw_test.cpp gfx/gfx_fixture.cpp)
target_include_directories(replay_browser_draw_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/gfx)
# It reaches the replay browser, whose export renders in the game (the game's library first,
# as the export in it needs the renderer's after it).
target_link_libraries(replay_browser_draw_test PRIVATE vantrel_core vantrel_video)
