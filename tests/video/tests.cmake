# The video renderer: the mixer, clips of real replays with the game's content (decoded by
# the ffmpeg program), vantrel-replay render as a program, and the browser's export.
vantrel_test(video_test video/mixer_test.cpp video/render_test.cpp video/render_tool_test.cpp
  video/clip_test.cpp video/export_test.cpp)
# The game's library first: the browser's export in it needs the renderer after it.
target_link_libraries(video_test PRIVATE vantrel_core vantrel_video)
add_dependencies(video_test vantrel-replay vantrel_content)
