// The host's Screen: the machine the host plays, shown in the user's
// terminal through the renderer, and the console's text and keys while it is
// shown. The host's console streams and console input turn to it while it is
// open; everything here runs on the program's main thread.
#pragma once

#include <memory>
#include <string_view>

#include "machine/console_keyboard.h"
#include "machine/host_machine.h"
#include "platform/display.h"
#include "platform/platform.h"
#include "terminal/renderer.h"
#include "terminal/terminal.h"

namespace platform {

class HostScreen final : public Screen {
public:
    HostScreen();
    ~HostScreen() override;

    // Takes the terminal (LBN_MACHINE chooses the machine, dosv by default)
    // and returns the machine; opened again after close(), it keeps the same
    // machine and its geometry and draws it whole at the next frame.
    // Before anything is written, the program ends (exit code 1) with a
    // message when LBN_MACHINE names no machine, the output is no
    // full-screen terminal, or the terminal is too small for the machine.
    Bios& open() override;
    // Draws what changed, at once, in one write. While the terminal is
    // smaller than the machine's screen it shows only a notice of both sizes;
    // once the screen fits again it is drawn whole.
    void present() override;
    // Draws what changed once the change has waited ~16 ms, so that a burst
    // of output is drawn at most every 16 ms; cheap to call for every byte.
    void present_if_due() override;

    bool is_open() const { return session_.is_open() && machine_ != nullptr; }
    // Puts the terminal back; the machine and its cells stay.
    void close() override;
    // Hands the terminal to a child process in its normal mode, and takes
    // it back with a full repaint.
    void hand_back();
    void take_back();

    // Console-stream text written into the machine's cells at the cursor; a
    // bell rings the terminal's bell.
    void console_write(std::string_view sjis);
    // The next console byte typed (keys decoded as the machine's console
    // delivers them, the shift state set for the key), or -1.
    int poll_input();
    // True when a console byte is waiting (it is not taken).
    bool input_ready();
    // True when the byte poll_input gave last was pasted.
    bool input_pasted() const { return keyboard_ && keyboard_->last_pasted(); }
    // The bytes that came in the same read from the terminal as the byte
    // poll_input gave last survive discard_typed.
    void keep_rest_of_read();
    // Throws away the keys typed so far (what the terminal has sent is read
    // first), except pasted text and the bytes keep_rest_of_read kept.
    void discard_typed();
    // Draws, then waits for a byte (repainting when the terminal is
    // resized); false when no input can ever come.
    bool wait_input();
    // True once the terminal's input has ended (end of file, a read error:
    // the terminal went away) and every key read before the end was taken.
    bool input_gone() const;
    // Draws (unless a frame went out less than ~16 ms ago: then once it is
    // due, while it sleeps), then sleeps until other_fd (when not -1) is
    // readable, a signal arrives or timeout_ms has passed; when wake_on_key,
    // also until a console byte is typed, and not at all while one is
    // waiting. Whatever is typed meanwhile is decoded as it comes and stays
    // queued.
    void idle_wait(int other_fd, int timeout_ms, bool wake_on_key);

private:
    TerminalSession session_;
    Renderer renderer_;
    std::unique_ptr<HostMachine> machine_;
    std::unique_ptr<ConsoleKeyboard> keyboard_;
    DisplayFrame frame_;
    long long pending_since_ms_ = -1;  // when undrawn changes were first seen
    TerminalSize terminal_;            // the terminal's size, read again after each resize
    bool too_small_ = false;           // the notice is shown in place of the screen
    long long looked_us_ = -1000000;   // when poll_input last looked at the terminal
    long long drawn_ms_ = -1000000;    // when the last frame was drawn
    bool key_taken_ = false;           // a key was taken since the last frame a key asked for

    // Decodes what the terminal has sent so far into console bytes, one
    // read at a time.
    void take_typed();
    // take_typed, unless it was done less than 100 microseconds ago.
    void take_typed_if_due();
    // Milliseconds until what changed may be drawn on going idle (0: now),
    // -1 when nothing changed.
    int frame_wait_ms();
    // Draws what changed when frame_wait_ms says it may be drawn now.
    void draw_when_due();
    // Draws a frame when a key was taken since the last one it asked for.
    void draw_key_changes();
    // Milliseconds until a held ESC must be decided, -1 when none is held.
    int escape_wait_ms();
};

// The machine LBN_MACHINE (its value, possibly null) names: dosv when it is
// unset or empty. Any other value ends the program (exit code 1) with a
// message on standard error that lists the valid ones.
MachineKind machine_from_env(const char* value);

// The one host screen.
HostScreen& host_screen();

}  // namespace platform
