vantrel_test(layout_floors_test layout/floors_test.cpp)
