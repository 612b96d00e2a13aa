list(APPEND VANTREL_SOURCES
  src/replay/save_dialog.cpp
  src/replay/after_game.cpp
)
