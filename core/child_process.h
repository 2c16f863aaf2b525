// F8 and SHIFT+F8: a command, or an interactive command interpreter, run as a
// child process on the user's terminal while the line stays open.
#pragma once

// Asks for a command and runs it through the command interpreter; an empty
// answer runs nothing.
void run_command();

// Runs the command interpreter interactively, until the user leaves it.
void command_shell();
