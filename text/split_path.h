// Splitting a path into drive, directory, name and extension.
#pragma once

#include <string>

// Splits a host path: drive is always empty (POSIX has none); dir is
// everything up to and including the last "/"; the extension starts at the
// last "." of the final component (its leading dots belong to the name, so
// ".bashrc" has no extension). A backslash is an ordinary byte.
void split_path(const char* path, std::string& drive, std::string& dir, std::string& name, std::string& ext);
