# What the rules read of the content is headless (VANTREL_RULES_SOURCES); loading and
# decoding it (pictures, samples, Ogg Vorbis, data files) needs Allegro and libvorbisfile.
list(APPEND VANTREL_RULES_SOURCES
  src/content/content_state.cpp
)
list(APPEND VANTREL_SOURCES
  src/content/ogg.cpp
  src/content/sound_set.cpp
  src/content/character.cpp
  src/content/character_scan.cpp
  src/content/picture_check.cpp
  src/content/sound_file_check.cpp
)
