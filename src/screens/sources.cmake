list(APPEND VANTREL_SOURCES
  src/screens/play_loop.cpp
  src/screens/end_game.cpp
  src/screens/initials_entry.cpp
  src/screens/after_game.cpp
  src/screens/save_dialog.cpp
  src/screens/browser.cpp
  src/screens/video_export.cpp
  src/screens/watch_replay.cpp
  src/screens/instructions.cpp
  src/screens/online_option.cpp
  src/screens/world_list.cpp
)
