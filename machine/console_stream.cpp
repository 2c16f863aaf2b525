#include "machine/console_stream.h"

namespace platform {
namespace {

bool is_lead_byte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// True when the byte ends a control sequence (ECMA-48 final byte).
bool is_final_byte(unsigned char b) { return b >= 0x40 && b <= 0x7E; }

// True for the finals of the cursor moves: CUU, CUD, CUF, CUB, CNL, CPL,
// CHA, CUP and HVP.
bool is_cursor_move(char final) { return (final >= 'A' && final <= 'H') || final == 'f'; }

// True for ED or EL with no parameter or one of 0, 1, 2 (an ED of 3 would
// clear the terminal's scrollback).
bool is_plain_erase(char final, std::string_view params) {
    return (final == 'J' || final == 'K') &&
           (params.empty() || params == "0" || params == "1" || params == "2");
}

// Longest escape sequence kept; anything longer is dropped as garbage.
constexpr size_t MAX_SEQUENCE = 32;

// The SGR parameters without 8 (conceal); empty when only 8 was given.
std::string without_conceal(std::string_view params) {
    std::string kept;
    size_t start = 0;
    while (start <= params.size()) {
        size_t end = params.find(';', start);
        if (end == std::string_view::npos) end = params.size();
        std::string_view p = params.substr(start, end - start);
        if (p != "8") {
            if (!kept.empty()) kept += ';';
            kept.append(p);
        }
        start = end + 1;
    }
    return kept;
}

}  // namespace

ConsoleTranslator::ConsoleTranslator(Encoder encode) : encode_(encode) {}

void ConsoleTranslator::flush_text(std::string& out) {
    if (text_.empty()) return;
    out += encode_(text_);
    text_.clear();
}

void ConsoleTranslator::finish_sequence(std::string& out) {
    std::string_view seq = sequence_;
    if (seq.size() >= 3 && seq[1] == '[') {
        std::string_view body = seq.substr(2, seq.size() - 3);
        char final = seq.back();
        bool numeric = body.find_first_not_of("0123456789;") == std::string_view::npos;
        if (body == ">5" && final == 'h') {
            out += "\x1b[?25l";
        } else if (body == ">5" && final == 'l') {
            out += "\x1b[?25h";
        } else if (final == 'J' && body == "2") {
            out += "\x1b[H\x1b[2J";
        } else if (final == 'm' && numeric) {
            std::string params = without_conceal(body);
            if (!params.empty() || body.empty()) {
                out += "\x1b[" + params + "m";
                colours_changed_ = true;
            }
        } else if (numeric && (is_cursor_move(final) || is_plain_erase(final, body))) {
            out += sequence_;
        }
    }
    sequence_.clear();
}

std::string ConsoleTranslator::translate(std::string_view sjis) {
    std::string out;
    for (char c : sjis) {
        auto b = static_cast<unsigned char>(c);
        if (!sequence_.empty()) {
            sequence_ += c;
            if (sequence_.size() == 2 && b != '[') {
                sequence_.clear();  // ESC followed by something else: dropped
            } else if (sequence_.size() > 2 && is_final_byte(b)) {
                finish_sequence(out);
            } else if (sequence_.size() > MAX_SEQUENCE || b < 0x20) {
                sequence_.clear();
            }
            continue;
        }
        if (b == 0x1B) {
            flush_text(out);
            sequence_ = c;
            continue;
        }
        if (b < 0x20 || b == 0x7F) {
            if (b == '\a' || b == '\b' || b == '\t' || b == '\n' || b == '\r') {
                flush_text(out);
                out += c;
            }
            continue;
        }
        text_ += c;
    }
    // Keep a trailing lead byte for the next write; convert the rest now.
    if (!text_.empty() && is_lead_byte(static_cast<unsigned char>(text_.back()))) {
        size_t leads = 0;
        for (size_t i = text_.size(); i > 0 && is_lead_byte(static_cast<unsigned char>(text_[i - 1])); --i)
            ++leads;
        if (leads % 2 == 1) {
            char lead = text_.back();
            text_.pop_back();
            flush_text(out);
            text_ = lead;
            return out;
        }
    }
    flush_text(out);
    return out;
}

}  // namespace platform
