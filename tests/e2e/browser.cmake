vantrel_test(e2e_browser_test e2e/browser_e2e_test.cpp)
