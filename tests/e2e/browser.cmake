vantrel_test(e2e_browser_test e2e/browser_e2e_test.cpp)
find_package(X11 REQUIRED)
target_sources(e2e_browser_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/e2e/window_pixels.cpp)
target_link_libraries(e2e_browser_test PRIVATE X11::X11)
