vantrel_test(controls_test ui/controls_test.cpp)
vantrel_test(ui_menu_test ui/menu_test.cpp)
vantrel_test(ui_dialog_test ui/dialog_test.cpp)
# The option pictures are drawn with the real data file.
add_dependencies(ui_menu_test vantrel_content)
vantrel_test(ui_idle_frames_test ui/idle_frames_test.cpp)
# It reaches the replay browser, whose export renders in the game (the game's library first,
# as the export in it needs the renderer's after it).
target_link_libraries(ui_menu_test PRIVATE vantrel_core vantrel_video)
