vantrel_test(e2e_startup_test e2e/startup_test.cpp)
vantrel_test(e2e_menus_test e2e/menus_test.cpp)
vantrel_test(e2e_no_display_test e2e/no_display_test.cpp)
vantrel_test(e2e_damaged_config_test e2e/damaged_config_test.cpp)
