list(APPEND VANTREL_RULES_SOURCES
  src/replay/replay_file.cpp
  src/replay/replay_list.cpp
)
