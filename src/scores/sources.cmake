list(APPEND VANTREL_SOURCES
  src/scores/hiscore.cpp
)
