vantrel_test(replay_video_export_test replay/video_export_test.cpp)
# It reaches the replay browser, whose export renders in the game (the game's library first,
# as the export in it needs the renderer's after it).
target_link_libraries(replay_video_export_test PRIVATE vantrel_core vantrel_video)
