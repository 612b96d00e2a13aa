// vantrel-replay render (render_command.cpp).
#pragma once

// argv holds the arguments after "render". Returns the exit code.
int command_render(int argc, char **argv);
