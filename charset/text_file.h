// Text files as the logic reads them: the bytes of a file turned into
// Shift-JIS text with LF line ends, whichever of the two encodings the file
// was written in.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Turns the bytes of a text file into what the logic reads: a valid UTF-8
// file with non-ASCII text becomes Shift-JIS (a leading byte-order mark is
// dropped), any other file is taken as Shift-JIS already; CR LF becomes LF.
std::string decode_text_file(std::string_view bytes);

}  // namespace platform
