# The generated content: data files, sound file, characters, and the generator's determinism.
vantrel_test(data_content_test data/content_test.cpp)
target_compile_definitions(data_content_test PRIVATE VANTREL_CONTENTGEN="$<TARGET_FILE:vantrel_contentgen>")
add_dependencies(data_content_test vantrel_content)
