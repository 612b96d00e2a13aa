list(APPEND VANTREL_SOURCES
  src/ui/dialog.cpp
  src/ui/menu.cpp
  src/ui/menu_draw.cpp
  src/ui/menu_tables.cpp
)
