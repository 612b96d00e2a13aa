vantrel_test(play_e2e_test play/play_e2e_test.cpp)
vantrel_test(play_viewer_keys_test play/viewer_keys_test.cpp)
vantrel_test(play_watch_replay_test play/watch_replay_test.cpp gfx/gfx_fixture.cpp)
target_include_directories(play_watch_replay_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/gfx)
