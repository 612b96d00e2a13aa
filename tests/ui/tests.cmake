vantrel_test(controls_test ui/controls_test.cpp)
vantrel_test(ui_menu_test ui/menu_test.cpp)
vantrel_test(ui_dialog_test ui/dialog_test.cpp)
# The option pictures are drawn with the real data file.
add_dependencies(ui_menu_test vantrel_content)
vantrel_test(ui_idle_frames_test ui/idle_frames_test.cpp)
