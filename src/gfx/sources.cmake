list(APPEND VANTREL_SOURCES
  src/gfx/background.cpp
  src/gfx/light_table.cpp
  src/gfx/play_screen.cpp
  src/gfx/ghost_draw.cpp
  src/gfx/present.cpp
  src/gfx/screenshot.cpp
  src/gfx/title.cpp
  src/gfx/window.cpp
)
