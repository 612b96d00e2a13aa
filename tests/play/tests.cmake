vantrel_test(play_e2e_test play/play_e2e_test.cpp)
vantrel_test(play_viewer_keys_test play/viewer_keys_test.cpp)
