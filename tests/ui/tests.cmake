vantrel_test(controls_test ui/controls_test.cpp)
vantrel_test(ui_menu_test ui/menu_test.cpp)
vantrel_test(ui_dialog_test ui/dialog_test.cpp)
