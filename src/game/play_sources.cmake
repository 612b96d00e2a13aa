list(APPEND VANTREL_SOURCES
  src/game/play_loop.cpp
)
