list(APPEND VANTREL_SOURCES
  src/app/log.cpp
  src/app/options.cpp
  src/app/datafile.cpp
  src/app/datafile_check.cpp
  src/app/shell.cpp
  src/app/menu_values.cpp
  src/app/config.cpp
  src/app/save_file.cpp
  src/app/startup.cpp
  src/app/folders.cpp
  src/app/settings.cpp
)
