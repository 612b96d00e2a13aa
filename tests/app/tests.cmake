vantrel_test(app_log_test app/log_test.cpp)
