vantrel_test(e2e_startup_test e2e/startup_test.cpp)
