// Shift-JIS <-> UTF-8 through iconv (CP932), and Shift-JIS <-> the locale's
// encoding for the host's paths and arguments. Conversion descriptors are
// opened once per pair of encodings and reused; every call resets their
// state. Called from the program's one flow of control.
#include "charset/encoding.h"

#include <iconv.h>
#include <langinfo.h>
#include <strings.h>

#include <clocale>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>

#include "platform/platform.h"

namespace platform {
namespace {

class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (ok()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts one complete character; false when iconv refuses it.
    bool convert(std::string_view in, std::string& out) {
        if (!ok()) return false;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char buf[16];
        char* ip = const_cast<char*>(in.data());
        size_t il = in.size();
        char* op = buf;
        size_t ol = sizeof buf;
        if (iconv(cd_, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return false;
        out.append(buf, static_cast<size_t>(op - buf));
        return true;
    }

private:
    iconv_t cd_;
};

// Length of the UTF-8 sequence that starts at s[i], 0 when it is invalid.
size_t utf8_sequence_length(std::string_view s, size_t i, uint32_t* cp) {
    auto b = static_cast<unsigned char>(s[i]);
    size_t n;
    uint32_t v;
    if (b < 0x80) {
        *cp = b;
        return 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
        n = 2, v = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3, v = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4, v = b & 0x07;
    } else {
        return 0;
    }
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) return 0;
        v = v << 6 | (c & 0x3F);
    }
    static const uint32_t min_by_length[] = {0, 0, 0x80, 0x800, 0x10000};
    if (v < min_by_length[n] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    *cp = v;
    return n;
}

// The CP932 form of a JIS X 0208 code point that CP932 maps elsewhere.
uint32_t cp932_form(uint32_t cp) {
    switch (cp) {
        case 0x301C: return 0xFF5E;  // WAVE DASH
        case 0x2016: return 0x2225;  // DOUBLE VERTICAL LINE
        case 0x2212: return 0xFF0D;  // MINUS SIGN
        case 0x00A2: return 0xFFE0;  // CENT SIGN
        case 0x00A3: return 0xFFE1;  // POUND SIGN
        case 0x00AC: return 0xFFE2;  // NOT SIGN
        default: return cp;
    }
}

// The JIS X 0208 form of a code point that CP932 maps elsewhere: the inverse
// of cp932_form.
uint32_t jis_form(uint32_t cp) {
    switch (cp) {
        case 0xFF5E: return 0x301C;
        case 0x2225: return 0x2016;
        case 0xFF0D: return 0x2212;
        case 0xFFE0: return 0x00A2;
        case 0xFFE1: return 0x00A3;
        case 0xFFE2: return 0x00AC;
        default: return cp;
    }
}

bool is_lead_byte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// The converter from one encoding to another, opened on first use and kept.
Converter& converter(const char* to, const char* from) {
    static std::map<std::string, std::unique_ptr<Converter>> opened;
    std::unique_ptr<Converter>& c = opened[std::string(to) + '|' + from];
    if (!c) c = std::make_unique<Converter>(to, from);
    return *c;
}

bool is_one_of(const char* codeset, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (!strcasecmp(codeset, name)) return true;
    return false;
}

bool is_utf8_codeset(const char* codeset) { return is_one_of(codeset, {"UTF-8", "UTF8"}); }

bool is_sjis_codeset(const char* codeset) {
    return is_one_of(codeset,
                     {"SHIFT_JIS", "SHIFT-JIS", "SJIS", "CP932", "WINDOWS-31J", "MS_KANJI", "CSSHIFTJIS"});
}

// A host byte 0x80..0xFF kept in Shift-JIS: lead byte 0xF0, trail bytes
// 0x40..0xC0 without 0x7F (the first row of the user-defined area).
constexpr unsigned char KEPT_BYTE_LEAD = 0xF0;

void append_kept_byte(std::string& out, unsigned char b) {
    int i = b - 0x80;
    out += static_cast<char>(KEPT_BYTE_LEAD);
    out += static_cast<char>(0x40 + i + (i >= 0x3F ? 1 : 0));
}

// The host byte a code with lead byte 0xF0 keeps, -1 when it keeps none.
int kept_byte(unsigned char trail) {
    if (trail >= 0x40 && trail <= 0x7E) return 0x80 + trail - 0x40;
    if (trail >= 0x80 && trail <= 0xC0) return 0x80 + trail - 0x41;
    return -1;
}

// The length of the complete character of codeset at host[i] (not ASCII),
// 0 when none starts there; its UTF-8 form in utf8.
size_t host_character(std::string_view host, size_t i, const char* codeset, std::string& utf8) {
    utf8.clear();
    if (is_utf8_codeset(codeset)) {
        uint32_t cp;
        size_t n = utf8_sequence_length(host, i, &cp);
        utf8 = host.substr(i, n);
        return n;
    }
    Converter& to_utf8 = converter("UTF-8", codeset);
    for (size_t n = 1; n <= 4 && i + n <= host.size(); ++n) {
        if (to_utf8.convert(host.substr(i, n), utf8)) return n;
    }
    return 0;
}

// One Shift-JIS character in codeset, "?" when codeset cannot hold it.
std::string sjis_character_to_host(std::string_view sjis, const char* codeset) {
    std::string utf8 = sjis_to_utf8(sjis);
    if (is_utf8_codeset(codeset)) return utf8;
    std::string out;
    if (!converter(codeset, "UTF-8").convert(utf8, out)) return "?";
    return out;
}

}  // namespace

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool is_utf8_with_non_ascii(std::string_view bytes) {
    bool non_ascii = false;
    for (size_t i = 0; i < bytes.size();) {
        uint32_t cp;
        size_t n = utf8_sequence_length(bytes, i, &cp);
        if (n == 0) return false;
        non_ascii |= n > 1;
        i += n;
    }
    return non_ascii;
}

std::string utf8_to_sjis(std::string_view utf8) {
    static Converter to_sjis("CP932", "UTF-8");
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        uint32_t cp;
        size_t n = utf8_sequence_length(utf8, i, &cp);
        if (n == 0) {  // not UTF-8: dropped like an unmappable character
            ++i;
            continue;
        }
        i += n;
        if (n == 1) {
            out += static_cast<char>(cp);
            continue;
        }
        std::string one;
        append_utf8(one, cp932_form(cp));
        to_sjis.convert(one, out);
    }
    return out;
}

std::string sjis_to_utf8(std::string_view sjis) {
    static Converter to_utf8("UTF-8", "CP932");
    std::string out;
    out.reserve(sjis.size() * 3 / 2);
    for (size_t i = 0; i < sjis.size();) {
        auto b = static_cast<unsigned char>(sjis[i]);
        if (b < 0x80) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        size_t n = is_lead_byte(b) && i + 1 < sjis.size() ? 2 : 1;
        if (!to_utf8.convert(sjis.substr(i, n), out)) append_utf8(out, 0xFFFD);
        i += n;
    }
    return out;
}

bool append_in_codeset(std::string& out, char32_t cp, const char* codeset) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
        return true;
    }
    if (is_utf8_codeset(codeset)) {
        append_utf8(out, cp);
        return true;
    }
    // A Shift-JIS terminal takes the CP932 codes; any other the JIS X 0208
    // form first, as the cells' codes mean it (0x8160 is the wave dash).
    bool sjis = is_sjis_codeset(codeset);
    Converter& to = sjis ? converter("CP932", "UTF-8") : converter(codeset, "UTF-8");
    uint32_t first = sjis ? cp932_form(cp) : jis_form(cp);
    for (uint32_t form : {first, static_cast<uint32_t>(cp)}) {
        std::string utf8, bytes;
        append_utf8(utf8, form);
        if (!to.convert(utf8, bytes)) continue;
        for (unsigned char b : bytes)
            if (b < 0x20 || b == 0x7F) return false;  // a stateful codeset's shifts
        out += bytes;
        return true;
    }
    return false;
}

CodesetFamily codeset_family(const char* codeset) {
    if (is_utf8_codeset(codeset)) return CodesetFamily::utf8;
    if (is_sjis_codeset(codeset)) return CodesetFamily::shift_jis;
    if (!strncasecmp(codeset, "EUC", 3)) return CodesetFamily::euc;
    return CodesetFamily::single_byte;
}

std::string typed_to_sjis(std::string_view bytes, const char* codeset) {
    if (bytes.size() == 1 && static_cast<unsigned char>(bytes[0]) < 0x80) return std::string(bytes);
    if (is_utf8_codeset(codeset)) return utf8_to_sjis(bytes);
    if (is_sjis_codeset(codeset)) {
        std::string utf8;
        if (!converter("UTF-8", "CP932").convert(bytes, utf8)) return {};
        return std::string(bytes);
    }
    std::string utf8;
    if (!converter("UTF-8", codeset).convert(bytes, utf8)) return {};
    return utf8_to_sjis(utf8);
}

const char* locale_codeset() {
    static const std::string codeset = [] {
        std::setlocale(LC_CTYPE, "");
        std::string cs = nl_langinfo(CODESET);
        if (cs.empty() || cs == "ANSI_X3.4-1968" || cs == "ASCII") return std::string("UTF-8");
        if (!converter("UTF-8", cs.c_str()).ok() || !converter(cs.c_str(), "UTF-8").ok())
            return std::string("UTF-8");
        return cs;
    }();
    return codeset.c_str();
}

std::string host_to_sjis(std::string_view host, const char* codeset) {
    if (is_sjis_codeset(codeset)) return std::string(host);
    std::string out;
    std::string utf8;
    for (size_t i = 0; i < host.size();) {
        if (static_cast<unsigned char>(host[i]) < 0x80) {
            out += host[i++];
            continue;
        }
        size_t n = host_character(host, i, codeset, utf8);
        std::string sjis = n ? utf8_to_sjis(utf8) : "";
        if (sjis.empty() || sjis_to_host(sjis, codeset) != host.substr(i, n)) {
            n = n ? n : 1;
            sjis.clear();
            for (size_t k = 0; k < n; ++k) append_kept_byte(sjis, static_cast<unsigned char>(host[i + k]));
        }
        out += sjis;
        i += n;
    }
    return out;
}

std::string sjis_to_host(std::string_view sjis, const char* codeset) {
    if (is_sjis_codeset(codeset)) return std::string(sjis);
    std::string out;
    for (size_t i = 0; i < sjis.size();) {
        auto b = static_cast<unsigned char>(sjis[i]);
        if (b < 0x80) {
            out += sjis[i++];
            continue;
        }
        size_t n = is_lead_byte(b) && i + 1 < sjis.size() ? 2 : 1;
        int kept = n == 2 && b == KEPT_BYTE_LEAD ? kept_byte(static_cast<unsigned char>(sjis[i + 1])) : -1;
        if (kept >= 0)
            out += static_cast<char>(kept);
        else
            out += sjis_character_to_host(sjis.substr(i, n), codeset);
        i += n;
    }
    return out;
}

std::string sjis_to_utf8_text(std::string_view sjis) {
    constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";  // U+FFFD
    std::string utf8 = sjis_to_utf8(sjis);
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size(); ++i) {
        auto b = static_cast<unsigned char>(utf8[i]);
        auto next = i + 1 < utf8.size() ? static_cast<unsigned char>(utf8[i + 1]) : 0;
        if ((b < 0x20 && b != '\t') || b == 0x7F) {
            out += REPLACEMENT;
        } else if (b == 0xC2 && next >= 0x80 && next <= 0x9F) {  // U+0080..U+009F, the C1 controls
            out += REPLACEMENT;
            ++i;
        } else {
            out += static_cast<char>(b);
        }
    }
    return out;
}

}  // namespace platform
