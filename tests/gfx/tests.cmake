vantrel_test(gfx_test
  gfx/gfx_fixture.cpp
  gfx/background_test.cpp
  gfx/play_screen_test.cpp
  gfx/present_test.cpp
  gfx/screenshot_test.cpp
  gfx/title_test.cpp
)
