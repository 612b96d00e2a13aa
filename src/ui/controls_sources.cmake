list(APPEND VANTREL_SOURCES
  src/ui/controls.cpp
)
