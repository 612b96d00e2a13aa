vantrel_test(hiscore_test scores/hiscore_test.cpp)
