list(APPEND VANTREL_SOURCES
  src/ui/menu.cpp
  src/ui/menu_draw.cpp
  src/ui/menu_tables.cpp
  src/ui/menu_values.cpp
  src/ui/dialog.cpp
)
