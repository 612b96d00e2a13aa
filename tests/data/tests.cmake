# The generated content: data files, sound file, characters, and the generator's determinism.
vantrel_test(data_content_test data/content_test.cpp)
target_compile_definitions(data_content_test PRIVATE VANTREL_CONTENTGEN="$<TARGET_FILE:vantrel_contentgen>")
add_dependencies(data_content_test vantrel_content)

# The lettering: glyphs against their DejaVu source, and the size of every text.
find_package(Freetype REQUIRED)
vantrel_test(data_lettering_test data/lettering_test.cpp)
target_link_libraries(data_lettering_test PRIVATE Freetype::Freetype)
target_include_directories(data_lettering_test PRIVATE ${CMAKE_SOURCE_DIR}/tools/contentgen)
target_compile_definitions(data_lettering_test PRIVATE VANTREL_DEJAVU_DIR="/usr/share/fonts/truetype/dejavu")
add_dependencies(data_lettering_test vantrel_content)

# After a game and in the dialogs, with the real fonts and pictures: the initials panel's
# slide frame by frame, and every dialog text inside its box.
vantrel_test(data_panel_fit_test data/panel_fit_test.cpp)
add_dependencies(data_panel_fit_test vantrel_content)
