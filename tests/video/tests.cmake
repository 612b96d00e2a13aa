# The video renderer: the mixer, clips of real replays with the game's content (decoded by
# the ffmpeg program), and vantrel-replay render as a program.
vantrel_test(video_test video/mixer_test.cpp video/render_test.cpp video/render_tool_test.cpp
  video/clip_test.cpp)
target_link_libraries(video_test PRIVATE vantrel_video)
add_dependencies(video_test vantrel-replay vantrel_content)
