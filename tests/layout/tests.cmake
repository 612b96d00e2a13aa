vantrel_test(layout_floors_test layout/floors_test.cpp)
vantrel_test(layout_linking_test layout/linking_test.cpp)
add_dependencies(layout_linking_test vantrel vantrel-replay vantrel-server)
