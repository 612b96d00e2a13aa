// vantrel-replay's client commands for a score server: register, challenge, submit,
// tables, fetch.
#pragma once

// Runs the command when it is one of these; returns the exit code, or -1 when the command
// is not an online one.
int run_online_command(const char *command, int argc, char **argv);
// The lines of --help for these commands.
extern const char online_usage[];
