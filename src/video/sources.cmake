# The video renderer is its own library (vantrel_video, made in the top CMakeLists.txt):
# the game, vantrel-replay-render and their tests link FFmpeg; vantrel-replay does not.
list(APPEND VANTREL_VIDEO_SOURCES
  src/video/offline_mixer.cpp
  src/video/video_game.cpp
  src/video/video_encoder.cpp
  src/video/video_render.cpp
  src/video/video_clip.cpp
  src/video/video_content.cpp
)
