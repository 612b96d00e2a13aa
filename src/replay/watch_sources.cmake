list(APPEND VANTREL_SOURCES
  src/replay/watch_replay.cpp
)
