list(APPEND VANTREL_SOURCES
  src/replay/replay_list.cpp
  src/replay/browser.cpp
)
