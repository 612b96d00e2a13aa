vantrel_test(controls_test ui/controls_test.cpp)
