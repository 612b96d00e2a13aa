list(APPEND VANTREL_SOURCES
  src/input/controls.cpp
  src/input/gamepad.cpp
)
