list(APPEND VANTREL_SOURCES
  src/shell/shell.cpp
  src/shell/startup.cpp
  src/shell/apply_options.cpp
)
