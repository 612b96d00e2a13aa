list(APPEND VANTREL_SOURCES
  src/input/controls.cpp
)
