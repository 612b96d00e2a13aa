vantrel_test(replay_tool_test tools/replay_tool_test.cpp)
add_dependencies(replay_tool_test vantrel-replay)
