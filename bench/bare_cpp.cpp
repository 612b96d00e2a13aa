// An anchor of bench_replay_tool_start: a C++ program on the C++ library alone, as the replay
// tool's offline commands are.
#include <string>

int main(int argc, char **argv)
{
  std::string name(argv[0]);
  return argc > 1 && name.empty();
}
