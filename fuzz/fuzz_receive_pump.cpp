// Any bytes from the line through the serial receive ring and the pump, with
// watchers registered and the log on, in each flow mode (none, RS/CS,
// XON/XOFF), the ring taken up to full and drained to 0, to just above or to
// exactly the resume level (or past it, when a step takes a run), the
// transmitter sometimes busy while it fills, the pump taking a byte per step
// (a character watcher registered) or a run of them: never a crash or an
// overflow, and
// - the lines handed to the line watchers are exactly those an independent
//   model of the line rules makes of the bytes the driver keeps (NUL and CR
//   dropped, a line ends on LF with CR LF added, or after 81 bytes, a lead
//   byte in the 81st place starting the next line; with XON/XOFF the peer's
//   XOFF stops it and is taken, as is everything up to and with its XON);
//   the log holds every byte shown;
// - the ring holds what the model says; every byte stored while 4032 or
//   more wait stops the peer (RS off, or an XOFF when the transmitter is
//   ready, else one as soon as it is), and the peer is restarted (RS on, or
//   one XON) once they are down to 3904; nothing else is ever sent.
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"
#include "console/conversation_window.h"
#include "console/machine.h"
#include "receive/line_ring.h"
#include "receive/receive_pump.h"
#include "receive/received_log.h"
#include "receive/watchers.h"
#include "serial/serial_port.h"
#include "tests/fake_serial_hardware.h"
#include "tests/fakes.h"

namespace {

constexpr int STOP_LEVEL = 4032;
constexpr int RESUME_LEVEL = 3904;

std::vector<std::string> lines_seen;
std::string log_seen;

// The log's file: the bytes kept in log_seen, found without a look-up.
class LogFile final : public platform::OutputFile {
public:
    bool write(std::string_view bytes) override {
        log_seen.append(bytes);
        return true;
    }
    bool flush() override { return true; }
    std::string error() const override { return {}; }
};

void on_line(char* line) {
    if (line_store.line_ready) lines_seen.emplace_back(line);
}
void on_char(char*) {}

// The lines and the log bytes the rules make of the bytes kept.
void model_lines(const std::string& in, std::vector<std::string>& lines, std::string& log) {
    std::string cur;
    for (unsigned char b : in) {
        if (b == 0 || b == '\r') continue;
        if (b == '\n') {
            lines.push_back(cur + "\r\n");
            log += "\r\n";
            cur.clear();
        } else if (cur.size() == 80) {
            log += static_cast<char>(b);
            bool lead = (b >= 0x80 && b <= 0x9F) || b >= 0xE0;
            lines.push_back(lead ? cur : cur + static_cast<char>(b));
            cur = lead ? std::string(1, static_cast<char>(b)) : std::string();
        } else {
            log += static_cast<char>(b);
            cur += static_cast<char>(b);
        }
    }
}

// The driver's side of flow control as the rules give it: how many bytes
// wait, whether the peer is stopped, and the flow bytes sent.
struct FlowModel {
    uint8_t mode;
    int waiting = 0;
    bool peer_stopped = false;
    bool sending_held = false;  // XON/XOFF: the peer's XOFF holds our sending
    std::string kept;           // the bytes stored in the ring, in order
    std::string sent;           // the flow bytes the line must have seen

    // A byte arrives; tx_ready: the transmitter can take a flow byte now.
    // Every byte stored while 4032 or more wait stops the peer again.
    void arrive(uint8_t b, bool tx_ready) {
        if (mode == FLOW_XON_XOFF) {
            if (sending_held) {
                if (b == XON) sending_held = false;
                return;
            }
            if (b == XOFF) {
                sending_held = true;
                return;
            }
        }
        kept += static_cast<char>(b);
        if (++waiting < STOP_LEVEL) return;
        if (mode == FLOW_RS_CS) peer_stopped = true;
        if (mode == FLOW_XON_XOFF && tx_ready) stop_with_xoff();
    }
    // The transmitter is ready again: an XOFF that could not go out goes now.
    void transmitter_ready() {
        if (mode == FLOW_XON_XOFF && !peer_stopped && waiting >= STOP_LEVEL) stop_with_xoff();
    }
    // One byte is taken out of the ring; a stopped peer is restarted once
    // 3904 or fewer wait.
    void take() {
        if (--waiting > RESUME_LEVEL || !peer_stopped) return;
        peer_stopped = false;
        if (mode == FLOW_XON_XOFF) sent += static_cast<char>(XON);
    }
    void stop_with_xoff() {
        sent += static_cast<char>(XOFF);
        peer_stopped = true;
    }
};

// The input repeated until the driver keeps enough of it to fill the ring
// (XON/XOFF takes some bytes), at most 20000 bytes.
std::string repeated_to_fill(const std::string& in, uint8_t flow) {
    FlowModel keeping;
    keeping.mode = flow;
    std::string out;
    for (std::size_t i = 0; keeping.kept.size() < RX_SIZE + 300 && out.size() < 20000;
         i = (i + 1) % in.size()) {
        out += in[i];
        keeping.arrive(static_cast<uint8_t>(in[i]), false);
    }
    return out;
}

// The driver's state against the model's.
void check_flow(const FlowModel& model, const FakeSerialHardware& line) {
    if (serial_rx_count() != model.waiting) std::abort();
    if (line.sent_text() != model.sent) std::abort();
    bool rs_on = !line.commands.empty() && (line.commands.back() & platform::COMMAND_RS);
    if (rs_on != !(model.mode == FLOW_RS_CS && model.peer_stopped)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 20000) return 0;
    const uint8_t flow_modes[] = {FLOW_NONE, FLOW_RS_CS, FLOW_XON_XOFF};
    uint8_t config = data[0];
    uint8_t flow = flow_modes[config % 3];
    int policy = config / 3 % 4;  // 0: chunks drained to 0; 1-3: full ring drained to 0, 3905, 3904
    bool busy_while_filling = config & 0x80;
    bool byte_per_step = config & 0x40;
    std::string in(reinterpret_cast<const char*>(data + 1), size - 1);
    if (policy > 0 && !in.empty()) in = repeated_to_fill(in, flow);

    FakeMachine machine;
    machine.clock.idle_advances = false;
    settings.back_lines = static_cast<int16_t>(size % 7);
    build_world(machine.screen_machine, settings.back_lines);
    log_seen.clear();
    received_log.log_file = std::make_unique<LogFile>();
    received_log.recording = 1;
    lines_seen.clear();
    register_watcher(WATCH_LINE, on_line);
    if (byte_per_step) register_watcher(WATCH_CHAR, on_char);
    FakeSerialHardware line;
    serial_attach(&line, nullptr);
    serial_open(LineParams{flow, 3, 0, 0, 0, 2, -1}, 7);
    FlowModel flow_model;
    flow_model.mode = flow;
    check_flow(flow_model, line);

    int drained_to[] = {0, 0, RESUME_LEVEL + 1, RESUME_LEVEL};
    for (size_t at = 0; at < in.size();) {
        // Fill: in chunks of 1000 drained to 0, or until the ring is full
        // (bytes taken by XON/XOFF leave room for more).
        line.tx_ready = !busy_while_filling;
        do {
            size_t room = static_cast<size_t>(RX_SIZE - serial_rx_count());
            size_t n = std::min(policy == 0 ? std::min<size_t>(room, 1000) : room, in.size() - at);
            line.receive(in.substr(at, n));
            line.pump();
            for (size_t i = 0; i < n; ++i) flow_model.arrive(static_cast<uint8_t>(in[at + i]), line.tx_ready);
            check_flow(flow_model, line);
            at += n;
        } while (policy > 0 && at < in.size() && serial_rx_count() < RX_SIZE);
        line.tx_ready = true;
        line.pump();
        flow_model.transmitter_ready();
        check_flow(flow_model, line);
        // Drain: to the policy's level, or to 0 once the input is used up.
        int level = at < in.size() ? drained_to[policy] : 0;
        while (serial_rx_count() > level) {
            int waiting = serial_rx_count();
            receive_pump();
            int taken = waiting - serial_rx_count();
            if (taken < 1 || (byte_per_step && taken != 1)) std::abort();
            line.pump();
            for (int i = 0; i < taken; ++i) flow_model.take();
            check_flow(flow_model, line);
        }
    }
    std::vector<std::string> lines;
    std::string log;
    model_lines(flow_model.kept, lines, log);
    if (lines != lines_seen) std::abort();
    if (log_seen != log) std::abort();
    serial_close();
    serial_attach(nullptr, nullptr);
    reset_serial_port();
    // What the run kept is let go in the run, so that libFuzzer does not
    // take it for a leak and run the input again to look for one.
    std::vector<std::string>().swap(lines_seen);
    std::string().swap(log_seen);
    return 0;
}
