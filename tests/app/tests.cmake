vantrel_test(app_log_test app/log_test.cpp)
vantrel_test(app_datafile_test app/datafile_test.cpp)
vantrel_test(app_config_test app/config_test.cpp)
vantrel_test(app_save_file_test app/save_file_test.cpp)
