// The child processes of the host: the command interpreter ($COMSPEC when it
// is set, else $SHELL, else /bin/sh) run on the user's terminal, with a
// command ("-c" and the command, where DOS takes "/c command") or
// interactive, and waited for.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The interpreter's argument vector: the program, then "-c" and the command
// when there is one. comspec and shell are the environment's values, null
// when unset; an empty value counts as unset.
std::vector<std::string> interpreter_arguments(const char* comspec, const char* shell,
                                               std::string_view command);

// Runs the interpreter on the command (Shift-JIS, converted to the locale's
// encoding; empty for an interactive interpreter) and waits for it to end.
// The child gets the default actions for the keys that stop a program and
// no blocked signals, while this program ignores those keys until the child
// has ended; the terminal's foreground is taken back afterwards if the child
// left it elsewhere. False when the interpreter could not be started.
bool run_interpreter(std::string_view sjis_command);

}  // namespace platform
