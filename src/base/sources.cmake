# The headless part (VANTREL_RULES_SOURCES) draws on nothing of Allegro; the rest does.
list(APPEND VANTREL_RULES_SOURCES
  src/base/state.cpp
  src/base/log.cpp
  src/base/state_line.cpp
  src/base/options.cpp
  src/base/save_file.cpp
  src/base/regular_file.cpp
  src/base/folders.cpp
)
list(APPEND VANTREL_SOURCES
  src/base/progress.cpp
  src/base/window_focus.cpp
  src/base/datafile.cpp
  src/base/datafile_check.cpp
  src/base/settings.cpp
)
