# The fuzz targets themselves build only with -DVANTREL_FUZZ=ON (see fuzz/CMakeLists.txt and
# scripts/fuzz). This build writes their seed corpora from the game's own files into
# fuzz-seeds/, and the test below keeps that writer working.
add_executable(vantrel_fuzz_seeds fuzz/seeds.cpp)
target_link_libraries(vantrel_fuzz_seeds PRIVATE vantrel_core)
add_custom_target(fuzz_seeds
  COMMAND vantrel_fuzz_seeds ${VANTREL_RUN_DIR} ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/fuzz-seeds
  DEPENDS vantrel_fuzz_seeds vantrel_content
  VERBATIM)
add_test(NAME fuzz_seeds_written
  COMMAND vantrel_fuzz_seeds ${VANTREL_RUN_DIR} ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/fuzz-seeds)
