list(APPEND VANTREL_SOURCES
  src/content/ogg.cpp
  src/content/sound_set.cpp
  src/content/character.cpp
  src/content/character_scan.cpp
  src/content/picture_check.cpp
  src/content/sound_file_check.cpp
)
