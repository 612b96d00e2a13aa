list(APPEND VANTREL_SOURCES
  src/game/end_rules.cpp
  src/game/initials_entry.cpp
  src/game/end_game.cpp
)
