// What reaches the user's terminal, whatever the host sends: any bytes from
// the line go through the serial ring and the receive pump into the played
// machine's screen (a DOS/V of 80 to 200 columns and 25 to 60 rows, or one of
// the PC-98s), mixed with writes of the console streams, colours, direct
// text-buffer writes with their refresh, palette changes, function-key
// labels, cursor moves and full repaints (after the terminal was handed to
// another program, too); the frames can also be given any cells at any
// places, beyond what the machine shows. Every frame the renderer draws is
// read by a strict terminal of our own: the bytes hold only the renderer's
// sequences and valid UTF-8 of characters that take their columns, and the
// screen read back equals the frame, also when the terminal draws the
// ambiguous characters two columns wide or the emoji one column wide. A
// frame drawn twice sends nothing the second time, and a machine that says
// nothing changed gives the frame it gave before. The console streams, as
// translated for the terminal while the screen is not shown, hold only BEL,
// BS, TAB, LF, CR, colours, cursor moves, erases and valid UTF-8; so does the
// Shift-JIS to UTF-8 conversion of any text without control bytes. At most
// 120 frames are drawn for one input.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "charset/encoding.h"
#include "config/settings.h"
#include "console/conversation_window.h"
#include "console/function_keys.h"
#include "console/machine.h"
#include "fuzz/run_fakes.h"
#include "machine/console_stream.h"
#include "machine/host_machine.h"
#include "platform/display.h"
#include "receive/line_ring.h"
#include "receive/receive_pump.h"
#include "serial/serial_port.h"
#include "terminal/renderer.h"
#include "tests/fake_serial_hardware.h"
#include "tests/fakes.h"
#include "tests/strict_terminal.h"
#include "views/bars.h"

namespace {

using platform::DisplayFrame;
using strict_terminal::Dialect;
using strict_terminal::StrictTerminal;

// What the host's screen writes before a full repaint.
constexpr std::string_view CLEAR_ALL = "\x1b[0m\x1b[2J";

[[noreturn]] void fault(const std::string& what, std::string_view bytes) {
    std::fprintf(stderr, "%s\n", what.c_str());
    for (unsigned char b : bytes.substr(0, 4000))
        std::fprintf(stderr, b >= 0x20 && b < 0x7F ? "%c" : "<%02X>", b);
    std::fprintf(stderr, "\n");
    std::abort();
}

// The played machine, its screen in a strict terminal, and the line.
class Session {
public:
    Session(platform::MachineKind kind, int columns, int rows, int ambiguous, int emoji)
        : machine_(fakes_.machine),
          host_(kind, columns, rows),
          renderer_(ambiguous),
          console_(platform::sjis_to_utf8),
          console_term_(columns, rows, Dialect::console) {
        machine_.clock.idle_advances = false;
        machine_.screen.bios = &host_;
        detect_machine(host_);
        host_.frame(frame_);
        term_ = std::make_unique<StrictTerminal>(frame_.columns, frame_.rows, Dialect::renderer,
                                                 strict_terminal::Widths{ambiguous, emoji});
        set_term_margins(conversation_window, 1, 4);
        build_line_ring(8);
        fkey_setup();
        redraw_bars();
        serial_attach(&line_, nullptr);
        serial_open(LineParams{FLOW_NONE, 3, 0, 0, 0, 2, -1}, 7);
    }
    ~Session() {
        serial_close();
        serial_attach(nullptr, nullptr);
        reset_serial_port();
    }

    // Bytes from the host, all of them through the pump.
    void receive(const std::string& bytes) {
        line_.receive(bytes);
        line_.pump();
        while (serial_rx_count() > 0) {
            receive_pump();
            line_.pump();
        }
    }

    // Console-stream text: into the machine's cells while the screen is
    // shown, and translated for the terminal as when it is not.
    void console_write(std::string_view sjis) {
        host_.console_write(sjis, nullptr);
        std::string out = console_.translate(sjis);
        if (!console_term_.feed(out)) fault("console stream: " + console_term_.error(), out);
        std::string text;
        for (char c : sjis)
            if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) text += c;
        std::string utf8 = platform::sjis_to_utf8(text);
        StrictTerminal conversion(1, 1, Dialect::console);
        if (!conversion.feed(utf8)) fault("Shift-JIS to UTF-8: " + conversion.error(), utf8);
    }

    // What the logic wrote to the console streams goes to the screen, as the
    // host's console output does while the screen is shown.
    void forward_console() {
        if (machine_.console.both.empty()) return;
        host_.console_write(machine_.console.both, nullptr);
        machine_.console.both.clear();
    }

    // Draws what changed (all of it when repaint, after a CLEAR_ALL; forget:
    // the terminal was used by another program meanwhile) and checks it.
    void present(bool repaint, bool forget) {
        ++presents_;
        bool changed = host_.changed();
        std::swap(previous_, frame_);  // frame() rewrites every cell
        host_.frame(frame_);
        if (!changed &&
            !(frame_.cells == previous_.cells && frame_.cursor_column == previous_.cursor_column &&
              frame_.cursor_row == previous_.cursor_row && frame_.cursor_visible == previous_.cursor_visible))
            fault("the machine changed its frame without saying so", "");
        std::string bytes;
        if (forget) term_->forget();
        if (repaint || forget) {
            renderer_.invalidate();
            bytes = CLEAR_ALL;
        }
        const DisplayFrame& shown = drawn_frame();
        bytes += renderer_.render(shown);
        if (!term_->feed(bytes)) fault("renderer: " + term_->error(), bytes);
        std::string differs = strict_terminal::compare_with_frame(*term_, shown);
        if (!differs.empty()) fault("the terminal does not show the frame: " + differs, bytes);
        if (!renderer_.render(shown).empty())
            fault("an unchanged frame drawn again", renderer_.render(shown));
    }

    // The frame to draw: the machine's, with the scribbles when there are any.
    const DisplayFrame& drawn_frame() {
        if (scribbles_.empty()) return frame_;
        shown_ = frame_;
        for (const Scribble& s : scribbles_) shown_.cells[s.cell % shown_.cells.size()] = s.with;
        return shown_;
    }

    // From now on the frames drawn hold any cells at any places, whatever
    // the machine could show (an empty list: the machine's frames again).
    void scribble(FuzzedDataProvider& in) {
        scribbles_.resize(in.ConsumeIntegralInRange(0, 16));
        for (Scribble& s : scribbles_) {
            s.cell = in.ConsumeIntegral<uint16_t>();
            s.with.ch = in.ConsumeBool() ? in.ConsumeIntegral<char32_t>()
                                         : in.ConsumeIntegralInRange<char32_t>(0, 0x3FFFF);
            s.with.fallback = in.ConsumeIntegral<char>();
            s.with.fg = in.ConsumeIntegral<uint8_t>();
            s.with.bg = in.ConsumeIntegral<uint8_t>();
            s.with.flags = in.ConsumeIntegral<uint8_t>() & 7;
        }
    }

    // False once enough frames were drawn for one input: each costs a pass
    // over every cell, and an input must stay well within the time-out.
    bool may_present() const { return presents_ < 120; }

    // Bytes written straight into the text buffer, made visible as the
    // machine shows them (on DOS/V by a refresh of the cells written).
    void poke_text(uint32_t at, const std::string& bytes) {
        bool pc98 = screen_state.machine_type != MACHINE_DOSV;
        uint16_t segment = pc98 ? screen_state.text_base : screen_state.shadow_base.segment;
        uint16_t offset = pc98 ? 0 : screen_state.shadow_base.offset;
        std::size_t size = pc98 ? 0x4000 : static_cast<std::size_t>(2 * frame_.columns * frame_.rows);
        at %= size;
        std::size_t n = std::min(bytes.size(), size - at);
        uint8_t* text = host_.memory(segment, static_cast<uint16_t>(offset + at), n);
        if (text == nullptr) fault("no text buffer where the screen's is", "");
        std::memcpy(text, bytes.data(), n);
        if (pc98) return;
        platform::Registers regs;
        regs.ax = 0xFF00;
        regs.es = segment;
        regs.di = static_cast<uint16_t>(offset + (at & ~1u));
        regs.cx = static_cast<uint16_t>(n / 2 + 2);
        host_.interrupt(0x10, regs);
    }

    // An AT palette register set to any value.
    void set_palette(uint8_t reg, uint8_t value) {
        platform::Registers regs;
        regs.ax = 0x1000;
        regs.bx = static_cast<uint16_t>(value << 8 | reg);
        host_.interrupt(0x10, regs);
    }

private:
    RunFakes fakes_;  // each session builds the machine it plays
    FakeMachine& machine_;
    platform::HostMachine host_;
    platform::Renderer renderer_;
    platform::ConsoleTranslator console_;
    StrictTerminal console_term_;
    std::unique_ptr<StrictTerminal> term_;
    FakeSerialHardware line_;
    DisplayFrame frame_, previous_;  // the machine's frames, this one and the one before
    struct Scribble {
        std::size_t cell;
        platform::DisplayCell with;
    };
    std::vector<Scribble> scribbles_;
    DisplayFrame shown_;  // the frame drawn: the machine's with the scribbles
    int presents_ = 0;
};

// A coordinate or count: mostly on the screen, sometimes anything.
int16_t number(FuzzedDataProvider& in) {
    return in.ConsumeBool() ? in.ConsumeIntegralInRange<int16_t>(-2, 210) : in.ConsumeIntegral<int16_t>();
}

// A text without NUL, as the screen calls take it.
std::string text_of(FuzzedDataProvider& in, std::size_t max) {
    std::string s = in.ConsumeRandomLengthString(max);
    s.erase(std::remove(s.begin(), s.end(), '\0'), s.end());
    return s;
}

}  // namespace

// The bytes of an input taken (fuzz/fuzz_terminal_output.options gives
// libFuzzer the same bound): each costs frames drawn and read back whole,
// and longer inputs reached no new code.
constexpr std::size_t INPUT_BOUND = 1024;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    size = std::min(size, INPUT_BOUND);
    FuzzedDataProvider in(data, size);
    const platform::MachineKind kinds[] = {platform::MachineKind::dosv, platform::MachineKind::pc98,
                                           platform::MachineKind::pc98_hires,
                                           platform::MachineKind::pc98_relocated};
    platform::MachineKind kind = kinds[in.ConsumeIntegralInRange(0, 3)];
    int columns = in.ConsumeIntegralInRange(80, 200);
    int rows = in.ConsumeIntegralInRange(25, 60);
    int ambiguous = in.ConsumeBool() ? 2 : 1;
    int emoji = in.ConsumeBool() ? 1 : 2;
    Session session(kind, columns, rows, ambiguous, emoji);
    session.present(false, false);

    while (in.remaining_bytes() > 0) {
        switch (in.ConsumeIntegralInRange(0, 10)) {
            case 0:
            case 1: session.receive(in.ConsumeRandomLengthString(400)); break;
            case 2: session.console_write(in.ConsumeRandomLengthString(100)); break;
            case 3: {
                bool forget = in.ConsumeBool();
                if (session.may_present()) session.present(true, forget);
                break;
            }
            case 4: {
                int color = in.ConsumeIntegralInRange(-1, 8);
                set_color(color, in.ConsumeIntegralInRange(0, 2));
                break;
            }
            case 5: {
                auto at = in.ConsumeIntegral<uint16_t>();
                session.poke_text(at, in.ConsumeRandomLengthString(64));
                break;
            }
            case 6: {
                auto reg = in.ConsumeIntegral<uint8_t>();
                session.set_palette(reg, in.ConsumeIntegral<uint8_t>());
                break;
            }
            case 7: {
                int16_t column = number(in), row = number(in);
                screen_ops.set_cursor(column, row);
                if (in.ConsumeBool())
                    screen_ops.cursor_on();
                else
                    screen_ops.cursor_off();
                break;
            }
            case 8: {
                int flag = in.ConsumeBool();
                int16_t column = number(in), row = number(in);
                screen_ops.put_text(flag, column, row, text_of(in, 300).c_str());
                break;
            }
            case 9: session.scribble(in); break;
            default: {
                int key = in.ConsumeIntegralInRange(1, 20);
                set_fkey_label(key, text_of(in, 5).c_str());
                break;
            }
        }
        session.forward_console();
        if (in.ConsumeBool() && session.may_present()) session.present(false, false);
    }
    session.present(false, false);
    return 0;
}
