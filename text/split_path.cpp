// Splitting a host path into drive, directory, name and extension.
//
// Paths on the host use "/" alone as the separator and have no drive, so the
// drive always comes back empty and a backslash is an ordinary byte. Names
// are not cut to any length. The four parts put back together in order give
// the path again.
#include "text/split_path.h"

#include <string_view>

// Directory up to the last "/", then the final component split at its last
// "."; the leading dots of the final component belong to the name.
void split_path(const char* path, std::string& drive, std::string& dir, std::string& name, std::string& ext) {
    std::string_view p(path);
    std::size_t slash = p.rfind('/');
    std::size_t base = slash == std::string_view::npos ? 0 : slash + 1;
    std::string_view file = p.substr(base);
    std::size_t leading_dots = file.find_first_not_of('.');
    std::size_t dot = file.rfind('.');
    if (dot == std::string_view::npos || leading_dots == std::string_view::npos || dot < leading_dots)
        dot = file.size();
    drive.clear();
    dir.assign(p.substr(0, base));
    name.assign(file.substr(0, dot));
    ext.assign(file.substr(dot));
}
