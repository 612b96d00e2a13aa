# The score server on loopback under K clients (see server_load.cpp); needs the tests'
# fixtures (server, PostgreSQL cluster).
if(TARGET server_test_fixtures)
  add_executable(bench_server_load server_load.cpp)
  target_link_libraries(bench_server_load PRIVATE server_test_fixtures nlohmann_json::nlohmann_json)
  target_compile_definitions(bench_server_load PRIVATE VANTREL_VERSION_TEXT="${PROJECT_VERSION}")
  add_dependencies(bench_server_load vantrel-server)
endif()

# The pages under wrk beside nginx serving the same bytes (see server_page.cpp).
if(TARGET server_test_fixtures)
  add_executable(bench_server_page server_page.cpp)
  target_link_libraries(bench_server_page PRIVATE server_test_fixtures)
  add_dependencies(bench_server_page vantrel-server vantrel_content)
endif()
# Verified runs per second with 1, 2 and 3 servers on one PostgreSQL behind HAProxy (see
# server_scaling.cpp).
if(TARGET server_test_fixtures)
  add_executable(bench_server_scaling server_scaling.cpp)
  target_link_libraries(bench_server_scaling PRIVATE server_test_fixtures vantrel_net
    nlohmann_json::nlohmann_json)
  target_compile_definitions(bench_server_scaling PRIVATE VANTREL_VERSION_TEXT="${PROJECT_VERSION}")
  add_dependencies(bench_server_scaling vantrel-server)
endif()

# The clip worker's renders per CPU-minute (see server_clips.cpp).
if(TARGET server_test_fixtures)
  add_executable(bench_server_clips server_clips.cpp)
  target_link_libraries(bench_server_clips PRIVATE server_test_fixtures)
  add_dependencies(bench_server_clips vantrel-server vantrel-replay vantrel_content)
endif()
