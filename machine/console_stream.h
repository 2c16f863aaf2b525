// The console streams in the user's terminal.
//
// The logic writes Shift-JIS text and the console sequences of the PC-98 and
// DOS/V consoles to the standard output and error streams. A translator turns
// that into what an ECMA-48 terminal understands, in the terminal's encoding:
// "\e[2J" clears the screen and homes the cursor, "\e[>5h" and "\e[>5l" hide
// and show the cursor, the other private sequences ("\e[>1h" and the like) are
// consumed, SGR colours pass, and the conceal attribute that only served to
// hide private sequences on consoles that do not know them is dropped.
// Cursor moves (CUU to CUP, HVP) and erases (ED, EL of 0 to 2) with numeric
// parameters pass; every other sequence (reports, modes, margins, window and
// printer controls) is consumed, and so is a sequence holding anything but
// digits and ';' after its introducer. Control bytes other than BEL, BS, TAB,
// LF and CR never reach the terminal.
// The translator keeps state across writes, so a sequence or a double-byte
// character split between two writes comes out whole.
#pragma once

#include <string>
#include <string_view>

namespace platform {

class ConsoleTranslator {
public:
    // encode converts complete Shift-JIS text to the terminal's encoding.
    using Encoder = std::string (*)(std::string_view sjis);
    explicit ConsoleTranslator(Encoder encode);

    // Translates the next bytes of the stream.
    std::string translate(std::string_view sjis);

    // True once an SGR sequence has been passed (the exit resets colours).
    bool colours_changed() const { return colours_changed_; }

private:
    void flush_text(std::string& out);
    void finish_sequence(std::string& out);

    Encoder encode_;
    std::string text_;      // Shift-JIS text not yet converted
    std::string sequence_;  // an escape sequence being read, ESC included
    bool colours_changed_ = false;
};

}  // namespace platform
