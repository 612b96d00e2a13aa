list(APPEND VANTREL_SOURCES
  src/game/tick.cpp
  src/game/crt_random.cpp
)
