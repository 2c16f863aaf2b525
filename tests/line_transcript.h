// What reached the far end of a FakeSerialHardware, in the order the program
// did it: the bytes it sent, "<BREAK>" where a break began and "<HANGUP>"
// where ER was dropped. sync() lets the line run (its interrupt passes send
// what the send ring holds) and then notes the command writes since the last
// sync, so bytes queued before a break or a hang-up come before its mark.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/serial_hardware.h"
#include "tests/fake_serial_hardware.h"

class LineTranscript {
public:
    explicit LineTranscript(FakeSerialHardware& line)
        : line_(line),
          commands_seen_(line.commands.size()),
          last_(line.commands.empty() ? platform::COMMAND_ER : line.commands.back()) {}

    void sync() {
        line_.pump();
        text_.append(line_.sent.begin() + static_cast<std::ptrdiff_t>(sent_seen_), line_.sent.end());
        sent_seen_ = line_.sent.size();
        for (; commands_seen_ < line_.commands.size(); ++commands_seen_) {
            uint8_t command = line_.commands[commands_seen_];
            if ((command & platform::COMMAND_BREAK) && !(last_ & platform::COMMAND_BREAK)) text_ += "<BREAK>";
            if (!(command & platform::COMMAND_ER) && (last_ & platform::COMMAND_ER)) text_ += "<HANGUP>";
            last_ = command;
        }
    }

    // Everything so far (after a sync).
    const std::string& text() {
        sync();
        return text_;
    }

private:
    FakeSerialHardware& line_;
    std::string text_;
    std::size_t sent_seen_ = 0;
    std::size_t commands_seen_;
    uint8_t last_;
};
