# The score server: storage on SQLite and on a PostgreSQL cluster the tests start, the
# request handling in-process, and the real server process on loopback with the real client.
add_library(server_test_fixtures STATIC server/server_fixtures.cpp)
target_link_libraries(server_test_fixtures PUBLIC vantrel_test_support vantrel_server_core)
target_include_directories(server_test_fixtures PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/server)

vantrel_test(server_storage_test server/storage_test.cpp)
target_link_libraries(server_storage_test PRIVATE server_test_fixtures)

vantrel_test(server_service_test server/service_test.cpp)
target_link_libraries(server_service_test PRIVATE server_test_fixtures)

# Starts the real server and client programs; not "e2e": no display is needed.
vantrel_test(server_process_test server/server_process_test.cpp)
target_link_libraries(server_process_test PRIVATE server_test_fixtures vantrel_net
  nlohmann_json::nlohmann_json)
target_compile_definitions(server_process_test PRIVATE VANTREL_VERSION_TEXT="${PROJECT_VERSION}")
add_dependencies(server_process_test vantrel-server vantrel-replay)

# One hostile client against the real server process: stopping under load, a full disk,
# connections and bodies held open, costly replays, lookalike names.
vantrel_test(server_abuse_test server/server_abuse_test.cpp)
target_link_libraries(server_abuse_test PRIVATE server_test_fixtures nlohmann_json::nlohmann_json)
target_compile_definitions(server_abuse_test PRIVATE VANTREL_VERSION_TEXT="${PROJECT_VERSION}")
add_dependencies(server_abuse_test vantrel-server vantrel-replay)

# Operating the real server: Prometheus scraping it, its JSON log, backups during a burst
# and their restores on SQLite and PostgreSQL, re-verification of every stored run.
vantrel_test(server_operate_test server/operate_test.cpp)
target_link_libraries(server_operate_test PRIVATE server_test_fixtures vantrel_net
  nlohmann_json::nlohmann_json)
target_compile_definitions(server_operate_test PRIVATE VANTREL_VERSION_TEXT="${PROJECT_VERSION}")
add_dependencies(server_operate_test vantrel-server)
# The web pages: in-process, and the real server in headless Chromium with axe-core.
vantrel_test(server_page_test server/page_test.cpp)
target_link_libraries(server_page_test PRIVATE server_test_fixtures nlohmann_json::nlohmann_json)
add_dependencies(server_page_test vantrel-server vantrel_content)

# Three servers on one PostgreSQL behind HAProxy, each in a network namespace, through
# faults (see the file's head); needs root, as CI runs.
vantrel_test(server_fault_harness server/fault_harness_test.cpp)
target_link_libraries(server_fault_harness PRIVATE server_test_fixtures vantrel_net
  nlohmann_json::nlohmann_json)
target_compile_definitions(server_fault_harness PRIVATE VANTREL_VERSION_TEXT="${PROJECT_VERSION}")
add_dependencies(server_fault_harness vantrel-server)

# vantrel-replay against a small hostile server the test runs.
vantrel_test(client_abuse_test server/client_abuse_test.cpp)
target_link_libraries(client_abuse_test PRIVATE server_test_fixtures vantrel_net
  nlohmann_json::nlohmann_json)
add_dependencies(client_abuse_test vantrel-replay)
