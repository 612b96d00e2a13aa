vantrel_test(play_e2e_test play/play_e2e_test.cpp)
