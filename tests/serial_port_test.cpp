// Tests of the serial driver on a USART in memory: the speed table, opening
// and closing, the handler's pass (one byte each way, drops, XON/XOFF), the
// stop and resume margins in both flow modes, the retries of flow-control
// bytes, echo, break, hang-up and the state without hardware. Every test also
// checks the lock discipline the fake records. The threaded suite runs the
// handler on a real thread against the main flow (and under ThreadSanitizer).
#include "serial/serial_port.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/settings.h"
#include "tests/fake_bios.h"
#include "tests/fake_serial_hardware.h"
#include "tests/fakes.h"

namespace {

using namespace platform;

constexpr uint8_t TX_EVENTS = ENABLE_TX_READY | ENABLE_TX_EMPTY;

// The name of a flow-mode test instance.
std::string flow_mode_name(const ::testing::TestParamInfo<uint8_t>& param) {
    return param.param == FLOW_RS_CS ? "RsCs" : "XonXoff";
}

// The driver on a fake USART, opened by each test as it needs.
class SerialPortTest : public ::testing::Test {
protected:
    FakeMachine machine;
    FakeSerialHardware hw;
    FakeBios bios;

    void SetUp() override {
        reset_serial_port();
        serial_attach(&hw, &bios);
    }
    void TearDown() override {
        check_lock_discipline();
        reset_serial_port();
    }

    // What the fake saw of the interrupt lock.
    void check_lock_discipline() {
        EXPECT_EQ(hw.unlocked_writes, 0) << "command, enable or room written with interrupts enabled";
        EXPECT_EQ(hw.unlocked_waits, 0) << "waited for an interrupt with interrupts enabled";
        EXPECT_EQ(hw.locks_in_handler, 0) << "the handler took the interrupt lock";
        EXPECT_EQ(hw.pumps_while_locked, 0);
        EXPECT_EQ(hw.lock_depth, 0) << "the interrupt lock was left held";
    }
    // A new fake USART and the driver as loaded, for the next case of a table.
    void fresh_line() {
        check_lock_discipline();
        if (serial_port.vector_installed) serial_close();
        hw = FakeSerialHardware();
        reset_serial_port();
        serial_attach(&hw, &bios);
    }
    // Opens the line as start-up does: 8 data bits, no parity, code 0 stop bits.
    void open(uint8_t flow, uint8_t data_bit_code = 3, int speed = 7) {
        ASSERT_EQ(serial_open(LineParams{flow, data_bit_code, 0, 0, 0, 0, 0}, speed), 1);
    }
    // Lets the peer send n copies of a byte and runs the handler on them.
    void receive_run(int n, char byte = 'a') {
        hw.receive(std::string(static_cast<std::size_t>(n), byte));
        hw.pump();
    }
    // Takes bytes until `left` are still waiting.
    std::string take_until(int left) {
        std::string taken;
        uint8_t b = 0;
        while (serial_rx_count() > left && serial_get(&b)) taken += static_cast<char>(b);
        return taken;
    }
    // Each wait for the next second finds the clock one second on.
    void tick_clock() {
        hw.on_second_wait = [this] { machine.clock.advance(1); };
    }
};

TEST(SerialPortSpeed, DivisorTableHasBothTimerColumns) {
    struct Row {
        long baud;
        uint16_t at_1996khz, at_2458khz;
    };
    const Row rows[10] = {{75, 1664, 2048}, {150, 832, 1024}, {300, 416, 512}, {600, 208, 256},
                          {1200, 104, 128}, {2400, 52, 64},   {4800, 26, 32},  {9600, 13, 16},
                          {19200, 6, 8},    {38400, 3, 4}};
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(LINE_SPEEDS[i], rows[i].baud);
        EXPECT_EQ(speed_divisor(i, true), rows[i].at_1996khz);
        EXPECT_EQ(speed_divisor(i, false), rows[i].at_2458khz);
    }
    EXPECT_EQ(speed_divisor(-1, true), 0);
    EXPECT_EQ(speed_divisor(10, false), 0);
}

TEST_F(SerialPortTest, OpenLoadsTheDivisorOfTheMachinesTimerClock) {
    struct Case {
        int index;
        uint8_t byte_0501;  // only bit 7 chooses the column
        long speed;
        uint16_t divisor;
    };
    const Case cases[] = {{7, 0x80, 9600, 13}, {7, 0x7F, 9600, 16}, {0, 0xFF, 75, 1664},
                          {0, 0x00, 75, 2048}, {9, 0x80, 38400, 3}, {8, 0x00, 19200, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index * 1000 + c.byte_0501);
        fresh_line();
        bios.poke8(0x0000, 0x0501, c.byte_0501);
        open(FLOW_RS_CS, 3, c.index);
        EXPECT_EQ(hw.speed_sets, 1);
        EXPECT_EQ(hw.speed, c.speed);
        EXPECT_EQ(hw.divisor & 0xFF, c.divisor & 0xFF);
        EXPECT_EQ(hw.divisor >> 8, c.divisor >> 8);
    }
    // Without a BIOS the byte reads 0: the 2.4576 MHz column.
    fresh_line();
    serial_attach(&hw, nullptr);
    open(FLOW_RS_CS);
    EXPECT_EQ(hw.divisor, 16);
}

TEST_F(SerialPortTest, OpenWritesModeCommandsAndReceiveOnlyEnables) {
    struct Case {
        uint8_t data, parity, stop, mode;
    };
    const Case cases[] = {{3, 0, 0, 0x0E}, {2, 3, 1, 0x7A}, {0, 1, 3, 0xD2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        fresh_line();
        hw.enables = 0xF7;  // bits above 2 are not the driver's
        EXPECT_EQ(serial_open(LineParams{FLOW_XON_XOFF, c.data, c.parity, c.stop, 0, 0, 0}, 7), 1);
        EXPECT_EQ(hw.modes, std::vector<uint8_t>{c.mode});
        EXPECT_EQ(hw.resets, 1);
        EXPECT_EQ(hw.commands, (std::vector<uint8_t>{0x37, 0x37, 0x37}));
        EXPECT_EQ(hw.enables, 0xF0 | ENABLE_RX);
        EXPECT_EQ(hw.handler, &serial_interrupt);
    }
}

TEST_F(SerialPortTest, ReopenClearsTheReceiveStateKeepsTheSendRingInstallsOnce) {
    open(FLOW_RS_CS);
    receive_run(4032);  // the peer is stopped: RS off
    ASSERT_EQ(serial_port.command_image, 0x17);
    serial_port.tx_held = 1;
    hw.cs = false;
    ASSERT_EQ(serial_put('x', 0), 1);
    hw.commands.clear();

    open(FLOW_XON_XOFF);
    EXPECT_EQ(hw.commands, (std::vector<uint8_t>{0x37, 0x37, 0x37})) << "RS back on with the first write";
    EXPECT_EQ(serial_rx_count(), 0);
    EXPECT_EQ(serial_port.rx_head, 0);
    EXPECT_EQ(serial_port.rx_held, 0);
    EXPECT_EQ(serial_port.tx_held, 0);
    EXPECT_EQ(serial_port.flow_mode, FLOW_XON_XOFF);
    EXPECT_EQ(hw.handler_sets, 1);
    // The kept byte still goes out: its transmit event is back on.
    hw.cs = true;
    hw.pump();
    EXPECT_EQ(hw.sent_text(), "x");
}

TEST_F(SerialPortTest, ChildModeLeavesSpeedAndResetAlone) {
    settings.child_mode = 1;
    open(FLOW_RS_CS);
    EXPECT_EQ(hw.speed_sets, 0);
    EXPECT_EQ(hw.resets, 0);
    EXPECT_EQ(hw.modes, std::vector<uint8_t>{0x0E});
    EXPECT_EQ(hw.commands, (std::vector<uint8_t>{0x37, 0x37, 0x37}));
    serial_close();
    EXPECT_EQ(hw.commands.size(), 3u) << "no 0x00 command in child mode";
    EXPECT_EQ(hw.handler, nullptr);
}

TEST_F(SerialPortTest, ReceivedBytesComeOutInOrder) {
    open(FLOW_NONE);
    hw.receive("hello");
    hw.pump();
    EXPECT_EQ(serial_rx_count(), 5);
    EXPECT_EQ(take_until(0), "hello");
    uint8_t b = 0;
    EXPECT_EQ(serial_get(&b), 0);
}

TEST_F(SerialPortTest, FlowBytesAreRecognisedOnlyInXonXoffMode) {
    struct Case {
        uint8_t flow;
        std::string wire, stored;
        uint8_t tx_held;
    };
    const Case cases[] = {
        {FLOW_RS_CS,
         "\x11"
         "a\x13"
         "b",
         "\x11"
         "a\x13"
         "b",
         0},
        {FLOW_NONE, "\x13\x11", "\x13\x11", 0},
        {4, "\x13x", "\x13x", 0},  // an unknown mode acts as none
        {FLOW_XON_XOFF, "a\x13", "a", 1},
        {FLOW_XON_XOFF,
         "a\x13"
         "b\x13"
         "c",
         "a", 1},  // held: everything but XON is discarded
        {FLOW_XON_XOFF,
         "a\x13"
         "bc\x11"
         "d\x11",
         "ad\x11", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wire);
        fresh_line();
        open(c.flow);
        hw.receive(c.wire);
        hw.pump();
        EXPECT_EQ(take_until(0), c.stored);
        EXPECT_EQ(serial_port.tx_held, c.tx_held);
    }
}

TEST_F(SerialPortTest, RsCsModeTakesReceivedFlowBytesAsData) {
    open(FLOW_RS_CS);
    hw.receive("\x13z\x11");
    hw.pump();
    serial_put('s', 0);
    hw.pump();
    EXPECT_EQ(hw.sent_text(), "s") << "0x13 did not stop the sending";
    EXPECT_EQ(take_until(0), "\x13z\x11");
}

TEST_F(SerialPortTest, ReceiveMaskFollowsTheDataBits) {
    const uint8_t masks[4] = {0x1F, 0x3F, 0x7F, 0xFF};
    for (uint8_t code = 0; code < 4; ++code) {
        SCOPED_TRACE(code);
        fresh_line();
        open(FLOW_NONE, code);
        hw.receive("\xFF\xC1");
        hw.pump();
        std::string expected{static_cast<char>(masks[code]), static_cast<char>(0xC1 & masks[code])};
        EXPECT_EQ(take_until(0), expected);
    }
}

TEST_F(SerialPortTest, FullReceiveRingDropsFurtherBytes) {
    open(FLOW_NONE);
    hw.holds_back = false;  // a USART that overruns
    std::string wire;
    for (int i = 0; i < RX_SIZE + 3; ++i) wire += static_cast<char>(i % 251);
    hw.receive(wire);
    hw.pump();
    EXPECT_EQ(serial_rx_count(), RX_SIZE);
    EXPECT_TRUE(hw.incoming.empty());
    EXPECT_EQ(take_until(0), wire.substr(0, RX_SIZE));
}

TEST_F(SerialPortTest, ALineThatHoldsBytesBackIsOfferedNoneWhileTheRingIsFull) {
    for (uint8_t flow : {FLOW_NONE, FLOW_XON_XOFF, FLOW_RS_CS}) {
        SCOPED_TRACE(static_cast<int>(flow));
        fresh_line();
        open(flow);
        std::string wire;
        for (int i = 0; i < RX_SIZE + 300; ++i) wire += static_cast<char>('A' + i % 26);
        hw.receive(wire);
        hw.pump();
        EXPECT_EQ(serial_rx_count(), RX_SIZE);
        EXPECT_FALSE(hw.room);
        EXPECT_EQ(hw.incoming.size(), 300u) << "the rest waits on the line";
        uint8_t b = 0;
        ASSERT_EQ(serial_get(&b), 1);
        EXPECT_TRUE(hw.room) << "one taken: room for one";
        hw.pump();
        EXPECT_EQ(hw.incoming.size(), 299u);
        EXPECT_FALSE(hw.room);
        std::string got(1, static_cast<char>(b));
        while (got.size() < wire.size()) {
            std::string more = take_until(0);
            if (more.empty()) break;
            got += more;
            hw.pump();
        }
        EXPECT_EQ(got, wire);
        EXPECT_TRUE(hw.room);
    }
    // An echo that fills the ring says so too.
    fresh_line();
    open(FLOW_NONE);
    receive_run(RX_SIZE - 1);
    EXPECT_TRUE(hw.room);
    serial_put('e', 1);
    EXPECT_FALSE(hw.room);
    // Opening again empties the ring: room.
    open(FLOW_NONE);
    EXPECT_TRUE(hw.room);
}

TEST_F(SerialPortTest, HandlerPassMasksItsEventsWhileItRuns) {
    open(FLOW_NONE);
    hw.enables |= 0x80;
    hw.receive("a");
    hw.interrupt();
    EXPECT_EQ(hw.enables_at_read, 0x80) << "bits 0-2 off during the pass";
    EXPECT_EQ(hw.enables, 0x80 | ENABLE_RX) << "and back on after it";
}

TEST_F(SerialPortTest, AtMostOneByteEachWayPerPass) {
    open(FLOW_NONE);
    for (char c : std::string("abc")) ASSERT_EQ(serial_put(static_cast<uint8_t>(c), 0), 1);
    EXPECT_TRUE(hw.enables & ENABLE_TX_READY) << "the first byte into an empty ring starts the event";
    hw.receive("xyz");
    hw.interrupt();
    EXPECT_EQ(serial_rx_count(), 1);
    EXPECT_EQ(hw.sent_text(), "a");
    hw.pump();
    EXPECT_EQ(hw.sent_text(), "abc");
    EXPECT_EQ(take_until(0), "xyz");
    EXPECT_EQ(hw.enables & TX_EVENTS, 0) << "the event goes off when the ring empties";
}

TEST_F(SerialPortTest, DroppedByteSkipsTheSend) {
    struct Case {
        const char* name;
        uint8_t flow;
        std::string before;   // received before the byte to send is queued
        std::string dropped;  // then this byte arrives and is dropped
    };
    const Case cases[] = {
        {"full ring", FLOW_NONE, std::string(RX_SIZE, 'a'), "b"},
        {"XON while held", FLOW_XON_XOFF, "\x13", "\x11"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_line();
        open(c.flow);
        hw.holds_back = false;  // a USART that overruns
        hw.receive(c.before);
        hw.pump();
        ASSERT_EQ(serial_put('s', 0), 1);
        hw.receive(c.dropped);
        hw.interrupt();
        EXPECT_EQ(hw.sent_text(), "") << "nothing sent in the pass of a dropped byte";
        EXPECT_EQ(serial_port.tx_held, 0);
        EXPECT_EQ(serial_rx_count(), c.flow == FLOW_NONE ? RX_SIZE : 0);
        hw.interrupt();
        EXPECT_EQ(hw.sent_text(), "s");
    }
}

TEST_F(SerialPortTest, SendingNeedsCsAndNoXoffFromThePeer) {
    struct Case {
        const char* name;
        uint8_t flow;
        void (*hold)(FakeSerialHardware&);
        void (*release)(FakeSerialHardware&);
    };
    const Case cases[] = {
        {"CS inactive", FLOW_RS_CS, [](FakeSerialHardware& h) { h.cs = false; },
         [](FakeSerialHardware& h) { h.cs = true; }},
        {"XOFF received", FLOW_XON_XOFF, [](FakeSerialHardware& h) { h.receive("\x13"); },
         [](FakeSerialHardware& h) { h.receive("\x11"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_line();
        open(c.flow);
        c.hold(hw);
        hw.pump();
        serial_put('a', 0);
        serial_put('b', 0);
        hw.pump();
        EXPECT_EQ(hw.sent_text(), "");
        EXPECT_EQ(serial_send_now('n', 0), 0);
        c.release(hw);
        hw.pump();
        EXPECT_EQ(hw.sent_text(), "ab");
        EXPECT_EQ(serial_send_now('n', 0), 1);
    }
}

TEST_F(SerialPortTest, SendRingHoldsTxSizeBytes) {
    open(FLOW_NONE);
    hw.tx_ready = false;
    for (int i = 0; i < TX_SIZE; ++i) ASSERT_EQ(serial_put(static_cast<uint8_t>(i), 0), 1) << i;
    EXPECT_EQ(serial_put('x', 1), 0);
    EXPECT_EQ(serial_rx_count(), 0) << "a refused byte is not echoed either";
    hw.tx_ready = true;
    hw.pump();
    ASSERT_EQ(hw.sent.size(), static_cast<std::size_t>(TX_SIZE));
    for (int i = 0; i < TX_SIZE; ++i)
        ASSERT_EQ(hw.sent[static_cast<std::size_t>(i)], static_cast<uint8_t>(i));
}

TEST_F(SerialPortTest, AllSentOnceTheRingAndTheTransmitterAreEmpty) {
    EXPECT_EQ(serial_all_sent(), 1);
    open(FLOW_NONE);
    hw.tx_ready = false;
    ASSERT_EQ(serial_put('a', 0), 1);
    EXPECT_EQ(serial_all_sent(), 0);
    hw.tx_ready = true;
    hw.tx_empty = false;  // the last byte is still being sent
    hw.pump();
    EXPECT_EQ(serial_all_sent(), 0);
    hw.tx_empty = true;
    EXPECT_EQ(serial_all_sent(), 1);
}

TEST_F(SerialPortTest, SendStringSleepsUntilAPassMakesRoom) {
    open(FLOW_NONE);
    hw.tx_ready = false;
    for (int i = 0; i < TX_SIZE; ++i) serial_put('.', 0);
    // Two passes that send nothing (a received byte each), then the
    // transmitter is ready again.
    hw.on_interrupt_wait = [&] {
        hw.tx_ready = hw.interrupt_waits == 3;
        if (hw.interrupt_waits < 3) hw.receive("r");
    };
    serial_send_string("xy", 0);
    EXPECT_EQ(hw.interrupt_waits, 3);
    EXPECT_EQ(machine.clock.paused, 0);
    EXPECT_EQ(take_until(0), "rr");
    hw.pump();
    EXPECT_EQ(hw.sent.size(), static_cast<std::size_t>(TX_SIZE + 2));
    EXPECT_EQ(hw.sent_text().substr(TX_SIZE), "xy");
}

TEST_F(SerialPortTest, EchoStoresTheByteAsIfReceived) {
    open(FLOW_XON_XOFF, 2);  // 7 data bits
    EXPECT_EQ(serial_put(0xC1, 1), 1);
    EXPECT_EQ(serial_put(XOFF, 1), 1);  // no XON/XOFF recognition on echo
    EXPECT_EQ(serial_put('n', 0), 1);   // echo 0: sent only
    EXPECT_EQ(serial_port.tx_held, 0);
    EXPECT_EQ(take_until(0), "\x41\x13");
    hw.pump();
    EXPECT_EQ(hw.sent_text(), "\xC1\x13n") << "the send side is not masked";
}

TEST_F(SerialPortTest, EchoOnAFullReceiveRingStillQueuesTheByte) {
    open(FLOW_NONE);
    receive_run(RX_SIZE, 'a');
    ASSERT_EQ(serial_rx_count(), RX_SIZE);
    EXPECT_EQ(serial_put('e', 1), 1);
    EXPECT_EQ(serial_rx_count(), RX_SIZE);
    hw.pump();
    EXPECT_EQ(hw.sent_text(), "e");
    EXPECT_EQ(take_until(0), std::string(RX_SIZE, 'a'));
}

TEST_F(SerialPortTest, EchoReachingTheStopLevelForcesXoffPastThePeersHold) {
    open(FLOW_XON_XOFF);
    receive_run(RX_SIZE - STOP_MARGIN - 1);
    serial_port.tx_held = 1;  // the peer has stopped us
    EXPECT_EQ(serial_put('e', 1), 1);
    EXPECT_EQ(hw.sent_text(), "\x13");
    EXPECT_EQ(serial_port.rx_held, 1);
}

// The stop and resume margins, in both flow modes.
class SerialPortFlowTest : public SerialPortTest, public ::testing::WithParamInterface<uint8_t> {
protected:
    bool rs_cs() const { return GetParam() == FLOW_RS_CS; }
    // The stop (or resume) actions seen on the line since the open.
    int actions(uint8_t rs_command, uint8_t xon_xoff_byte) const {
        int n = 0;
        if (rs_cs()) {
            for (std::size_t i = 3; i < hw.commands.size(); ++i) n += hw.commands[i] == rs_command;
        } else {
            for (uint8_t b : hw.sent) n += b == xon_xoff_byte;
        }
        return n;
    }
    int stops() const { return actions(0x17, XOFF); }
    int resumes() const { return actions(0x37, XON); }
};

TEST_P(SerialPortFlowTest, The4032ndByteStopsThePeerAnd3904RestartsIt) {
    open(GetParam());
    receive_run(4031);
    EXPECT_EQ(serial_port.rx_held, 0);
    EXPECT_EQ(stops(), 0);
    receive_run(1);
    EXPECT_EQ(serial_port.rx_held, 1);
    EXPECT_EQ(stops(), 1);
    if (rs_cs()) {
        EXPECT_EQ(serial_port.command_image, 0x17);
    }
    receive_run(2);  // each further byte repeats the stop action
    EXPECT_EQ(stops(), 3);

    if (!rs_cs()) serial_port.tx_held = 1;  // the XON goes out even while the peer holds us
    EXPECT_EQ(take_until(3905), std::string(4034 - 3905, 'a'));
    EXPECT_EQ(serial_port.rx_held, 1);
    EXPECT_EQ(resumes(), 0);
    take_until(3904);
    EXPECT_EQ(serial_port.rx_held, 0);
    EXPECT_EQ(resumes(), 1);
    if (rs_cs()) {
        EXPECT_EQ(serial_port.command_image, 0x37);
    }
    take_until(0);
    EXPECT_EQ(resumes(), 1) << "the peer is restarted once";
}

// A block look or take gives the bytes in order across the ring's end, never
// more than wait; a take restarts a stopped peer once the ring has drained.
TEST_P(SerialPortFlowTest, ABlockTakeIsManySingleTakes) {
    open(GetParam());
    std::string sent;
    for (int i = 0; i < 3000 + 4032; ++i) sent += static_cast<char>('a' + i % 26);
    hw.receive(sent.substr(0, 3000));
    hw.pump();
    EXPECT_EQ(take_until(0), sent.substr(0, 3000));
    hw.receive(sent.substr(3000));  // wraps past the ring's end
    hw.pump();
    ASSERT_EQ(serial_port.rx_held, 1);
    uint8_t out[4096] = {};
    EXPECT_EQ(serial_peek_block(out, 4096), 4032) << "a look takes nothing";
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 4032), sent.substr(3000));
    EXPECT_EQ(serial_rx_count(), 4032);
    EXPECT_EQ(serial_get_block(out, 100), 100);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 100), sent.substr(3000, 100));
    EXPECT_EQ(serial_port.rx_held, 1) << "still above the resume level";
    EXPECT_EQ(serial_get_block(out, 4096), 4032 - 100);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 4032 - 100), sent.substr(3100, 4032 - 100));
    EXPECT_EQ(serial_port.rx_held, 0);
    EXPECT_EQ(resumes(), 1);
    EXPECT_EQ(serial_get_block(out, 4096), 0);
    EXPECT_EQ(serial_rx_count(), 0);
}

INSTANTIATE_TEST_SUITE_P(SerialPort, SerialPortFlowTest, ::testing::Values(FLOW_RS_CS, FLOW_XON_XOFF),
                         flow_mode_name);

// Printable bytes that are never flow-control bytes.
std::string plain_bytes(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>(0x20 + i % 90);
    return s;
}

// A USART with a receive FIFO hands a pass a run of bytes: the driver must
// store it exactly as single passes store it, stopping where they stop (the
// stop level, a full ring) with every flow effect at the same byte. Each case
// runs once with single passes and once with runs, through the bytes, a take
// of everything, and the bytes the line offers after that.
TEST_F(SerialPortTest, ARunIsStoredAsSinglePassesStoreIt) {
    struct Case {
        const char* name;
        uint8_t flow;
        uint8_t data_bit_code;
        int before;  // bytes already waiting
        std::string wire;
        bool holds_back = true;
        bool tx_ready = true;
        bool obeys_rs = false;
        bool raise_rs = false;  // RS switched on again after the bytes already waiting
    };
    const std::string high = "Áÿ ";
    const Case cases[] = {
        {"a held-back line fills the ring", FLOW_NONE, 3, 0, plain_bytes(RX_SIZE + 300)},
        {"an overrun drops what the ring cannot take", FLOW_NONE, 3, 0, plain_bytes(RX_SIZE + 300), false},
        {"RS/CS stops at 4032, again at each byte after", FLOW_RS_CS, 3, 0, plain_bytes(RX_SIZE + 300)},
        {"RS/CS crossing the stop level mid-run", FLOW_RS_CS, 3, 4000, plain_bytes(200), false},
        {"RS/CS on a line that holds bytes back while RS is off", FLOW_RS_CS, 3, 100,
         plain_bytes(2 * RX_SIZE), true, true, true},
        {"RS/CS with RS raised again above the stop level", FLOW_RS_CS, 3, RX_SIZE - STOP_MARGIN + 10,
         plain_bytes(200), true, true, true, true},
        {"RS/CS takes flow bytes as data", FLOW_RS_CS, 3, 0, "ab\x13" + plain_bytes(100) + "\x11z"},
        {"XON/XOFF bytes inside runs and at the stop level", FLOW_XON_XOFF, 3, 0,
         plain_bytes(1000) + "\x13" + plain_bytes(50) + "\x11" + plain_bytes(3030) + "\x13\x11" +
             plain_bytes(200)},
        {"XON/XOFF at the stop level with the transmitter busy", FLOW_XON_XOFF, 3, 0, plain_bytes(4100), true,
         false},
        {"XON/XOFF held by the peer past the run's end", FLOW_XON_XOFF, 3, 0,
         plain_bytes(10) + "\x13" + plain_bytes(5000) + "\x11" + plain_bytes(20), false},
        {"XON/XOFF crossing the stop level mid-run", FLOW_XON_XOFF, 3, 4020,
         plain_bytes(30) + "\x13\x11" + plain_bytes(60)},
        {"7 data bits", FLOW_NONE, 2, 0, high + plain_bytes(50) + high},
        {"5 data bits, flow bytes seen before the mask", FLOW_XON_XOFF, 0, 0,
         high + "\x13" + high + "\x11" + high},
    };
    // What the driver has made of the bytes so far.
    struct Outcome {
        std::string ring;
        uint8_t rx_held, tx_held;
        std::string sent;
        std::vector<uint8_t> commands;
        bool room, tx_event;
        std::size_t left;  // still on the wire
    };
    auto outcome = [&] {
        std::string ring;
        for (int i = 0; i < serial_port.rx_count; ++i)
            ring += static_cast<char>(serial_port.rx_ring[(serial_port.rx_tail + i) % RX_SIZE]);
        return Outcome{ring,
                       serial_port.rx_held,
                       serial_port.tx_held,
                       hw.sent_text(),
                       hw.commands,
                       hw.room,
                       (hw.enables & ENABLE_TX_READY) != 0,
                       hw.incoming.size()};
    };
    auto run_through = [&](const Case& c, int fifo) {
        fresh_line();
        hw.fifo = fifo;
        hw.holds_back = c.holds_back;
        hw.obeys_rs = c.obeys_rs;
        open(c.flow, c.data_bit_code);
        receive_run(c.before, 'p');
        if (c.raise_rs) serial_set_rs(1);
        hw.tx_ready = c.tx_ready;
        hw.receive(c.wire);
        hw.pump();
        Outcome received = outcome();
        take_until(0);
        hw.pump();
        return std::pair{received, outcome()};
    };
    auto expect_same = [](const Outcome& single, const Outcome& run) {
        EXPECT_TRUE(run.ring == single.ring)
            << "ring of " << run.ring.size() << " for " << single.ring.size();
        EXPECT_EQ(run.rx_held, single.rx_held);
        EXPECT_EQ(run.tx_held, single.tx_held);
        EXPECT_EQ(run.sent, single.sent);
        EXPECT_EQ(run.commands, single.commands);
        EXPECT_EQ(run.room, single.room);
        EXPECT_EQ(run.tx_event, single.tx_event);
        EXPECT_EQ(run.left, single.left);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [single_received, single_after] = run_through(c, 1);
        auto [run_received, run_after] = run_through(c, RX_SIZE);
        EXPECT_GT(hw.largest_run, 1) << "no run was taken";
        {
            SCOPED_TRACE("received");
            expect_same(single_received, run_received);
        }
        {
            SCOPED_TRACE("after a take of everything");
            expect_same(single_after, run_after);
        }
    }
}

// A pass that takes a run sends as the run's last single pass would: not
// when its last byte was dropped.
TEST_F(SerialPortTest, ARunSendsUnlessItsLastByteWasDropped) {
    struct Case {
        std::string wire;
        std::string sent_in_pass;
    };
    const Case cases[] = {{"\x13\x11"
                           "ab",
                           "s"},
                          {"ab\x13\x11", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wire);
        fresh_line();
        hw.fifo = RX_SIZE;
        open(FLOW_XON_XOFF);
        ASSERT_EQ(serial_put('s', 0), 1);
        hw.receive(c.wire);
        hw.interrupt();
        EXPECT_EQ(hw.sent_text(), c.sent_in_pass);
        EXPECT_EQ(take_until(0), "ab");
        hw.interrupt();
        EXPECT_EQ(hw.sent_text(), "s");
    }
}

TEST_F(SerialPortTest, XonThatCouldNotBeWrittenIsRetriedByTheHandler) {
    struct Case {
        const char* name;
        bool FakeSerialHardware::*blocker;
    };
    const Case cases[] = {{"transmitter busy", &FakeSerialHardware::tx_ready},
                          {"CS inactive", &FakeSerialHardware::cs}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_line();
        open(FLOW_XON_XOFF);
        receive_run(4032);
        ASSERT_EQ(hw.sent_text(), "\x13");
        hw.*c.blocker = false;
        take_until(3904);
        serial_put('x', 0);
        EXPECT_EQ(hw.sent_text(), "\x13") << "the XON could not be written";
        EXPECT_EQ(serial_port.rx_held, 1);
        EXPECT_TRUE(hw.enables & ENABLE_TX_READY);
        hw.pump();  // passes while still blocked keep it owed
        EXPECT_EQ(serial_port.rx_held, 1);
        EXPECT_TRUE(hw.enables & ENABLE_TX_READY);

        hw.*c.blocker = true;  // no serial_get follows: the handler sends it
        hw.interrupt();
        EXPECT_EQ(hw.sent_text(), "\x13\x11") << "the XON goes first, alone in its pass";
        hw.pump();
        EXPECT_EQ(hw.sent_text(), "\x13\x11x");
        EXPECT_EQ(serial_port.rx_held, 0);
        EXPECT_EQ(hw.enables & TX_EVENTS, 0);
    }
}

TEST_F(SerialPortTest, XonIsRetriedEvenWithAnEmptySendRing) {
    open(FLOW_XON_XOFF);
    receive_run(4032);
    hw.tx_ready = false;
    take_until(3904);
    ASSERT_EQ(serial_port.rx_held, 1);
    hw.tx_ready = true;
    EXPECT_GE(hw.pump(), 1);
    EXPECT_EQ(hw.sent_text(), "\x13\x11");
    EXPECT_EQ(serial_port.rx_held, 0);
    EXPECT_EQ(hw.enables & TX_EVENTS, 0) << "no transmit event left on with nothing to send";
}

TEST_F(SerialPortTest, XoffThatCouldNotBeWrittenIsRetriedByTheHandler) {
    open(FLOW_XON_XOFF);
    hw.tx_ready = false;
    receive_run(4032);
    EXPECT_EQ(hw.sent_text(), "");
    EXPECT_EQ(serial_port.rx_held, 0);
    EXPECT_TRUE(hw.enables & ENABLE_TX_READY);
    hw.tx_ready = true;
    hw.pump();
    EXPECT_EQ(hw.sent_text(), "\x13");
    EXPECT_EQ(serial_port.rx_held, 1);
    EXPECT_EQ(hw.enables & TX_EVENTS, 0);
}

TEST_F(SerialPortTest, WaitSecondsEndsAtTheNPlusFirstChangeOfTheSecond) {
    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        machine.clock.time.second = 58;  // crosses the minute
        hw.second_waits = 0;
        int changes = 0;
        // Every other wake finds the second unchanged (the host's clock read
        // a moment early): only changes count.
        hw.on_second_wait = [&] {
            if (hw.second_waits % 2) return;
            machine.clock.time.second = (machine.clock.time.second + 1) % 60;
            ++changes;
        };
        EXPECT_EQ(serial_wait_seconds(n), 1);
        EXPECT_EQ(changes, n + 1);
        EXPECT_EQ(hw.second_waits, 2 * (n + 1));
        EXPECT_EQ(machine.clock.paused, 0);
    }
    serial_attach(nullptr, nullptr);
    EXPECT_EQ(serial_wait_seconds(2), 1) << "no line: nothing to wait for";
}

TEST_F(SerialPortTest, BreakHoldsBit3ForTheWait) {
    open(FLOW_RS_CS);
    int waits_without_break = 0;
    hw.on_second_wait = [&] {
        if (!(hw.commands.back() & COMMAND_BREAK)) ++waits_without_break;
        machine.clock.advance(1);
    };
    serial_break();
    EXPECT_EQ(hw.commands, (std::vector<uint8_t>{0x37, 0x37, 0x37, 0x3F, 0x37}));
    EXPECT_EQ(hw.second_waits, 3);
    EXPECT_EQ(waits_without_break, 0);
}

TEST_F(SerialPortTest, HangUpDropsErAndRsOnlyWithACarrier) {
    open(FLOW_RS_CS);
    tick_clock();
    hw.cd = false;
    EXPECT_EQ(serial_cd(), 0);
    EXPECT_EQ(serial_hangup(), 0);
    EXPECT_EQ(hw.commands.size(), 3u) << "no carrier: nothing touched";
    EXPECT_EQ(hw.second_waits, 0);

    hw.cd = true;
    EXPECT_EQ(serial_cd(), 1);
    EXPECT_EQ(serial_hangup(), 1);
    EXPECT_EQ(hw.commands, (std::vector<uint8_t>{0x37, 0x37, 0x37, 0x35, 0x15, 0x17, 0x37}));
    EXPECT_EQ(hw.second_waits, 3) << "three changes of the second";
}

TEST_F(SerialPortTest, ClosingLosesTheSendRing) {
    open(FLOW_NONE);
    hw.tx_ready = false;  // the transmitter is empty but takes no more yet
    serial_put('a', 0);
    serial_put('b', 0);
    serial_close();
    EXPECT_EQ(hw.commands.back(), 0x00);
    EXPECT_EQ(hw.handler, nullptr);
    EXPECT_EQ(serial_port.vector_installed, 0);

    open(FLOW_NONE);
    EXPECT_EQ(hw.handler_sets, 3) << "installed again after the close";
    hw.tx_ready = true;
    hw.pump();
    EXPECT_EQ(hw.sent_text(), "");
    serial_put('c', 0);
    hw.pump();
    EXPECT_EQ(hw.sent_text(), "c");
}

TEST_F(SerialPortTest, CloseWaitsForTheTransmitterBoundedly) {
    struct Case {
        int ready_after;  // pauses until the transmitter is ready; -1 never
        long pauses;
    };
    const Case cases[] = {{0, 0}, {3, 3}, {-1, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ready_after);
        fresh_line();
        open(FLOW_NONE);
        hw.tx_ready = hw.tx_empty = c.ready_after == 0;
        machine.clock.paused = 0;
        machine.clock.on_pause = [&, n = 0](long) mutable {
            if (++n == c.ready_after) hw.tx_empty = true;
        };
        serial_close();
        EXPECT_EQ(machine.clock.paused, c.pauses * 3333);
        EXPECT_EQ(hw.commands.back(), 0x00);
    }
}

TEST_F(SerialPortTest, WithoutHardwareEverythingIsSafe) {
    serial_attach(nullptr, nullptr);
    EXPECT_EQ(serial_open(LineParams{FLOW_RS_CS, 3, 0, 0, 0, 0, 0}, 7), 1);
    EXPECT_EQ(serial_put('a', 1), 1);
    serial_send_string(std::string(3 * TX_SIZE, 'x').c_str(), 1);  // never waits
    uint8_t b = 0;
    EXPECT_EQ(serial_get(&b), 0);
    EXPECT_EQ(serial_rx_count(), 0);
    EXPECT_EQ(serial_send_now('a', 1), 0);
    EXPECT_EQ(serial_cd(), 0);
    EXPECT_EQ(serial_hangup(), 0);
    serial_set_er(0);
    serial_set_rs(0);
    serial_break();
    serial_interrupt();
    serial_close();
    EXPECT_EQ(machine.clock.paused, 0);
    EXPECT_EQ(serial_port.tx_count, 0);
    EXPECT_EQ(hw.commands.size(), 0u);
    EXPECT_EQ(hw.handler_sets, 0);
}

// A line whose events are run by a real I/O thread, holding the same mutex
// that lock() takes. The peer sends `total` bytes and obeys the driver's flow
// control after a short lag; now and then it holds the driver (XOFF, or CS
// inactive). The transmitter is busy every other step.
class ThreadedLine final : public SerialHardware {
public:
    static constexpr int LAG = 16;  // bytes the peer sends after being stopped

    ThreadedLine(uint8_t flow, int total) : flow_(flow), total_(total) {}
    ~ThreadedLine() override { stop(); }

    void start() {
        io_ = std::thread([this] { run(); });
    }
    void stop() {
        done_ = true;
        if (io_.joinable()) io_.join();
    }

    // The byte number i of a stream, never a flow-control byte.
    static uint8_t stream_byte(int i, int salt) {
        auto v = static_cast<uint8_t>(i * 131 + (i >> 8) + salt);
        return v == XON || v == XOFF ? static_cast<uint8_t>(v ^ 0x80) : v;
    }

    std::vector<uint8_t> data_sent;  // bytes the peer got, flow bytes removed (read after stop)
    int peer_sent = 0;               // data bytes the peer has sent
    int holds = 0;                   // times the peer held the driver

    void set_speed(long, uint16_t) override {}
    void write_mode(uint8_t) override {}
    void reset() override {}
    void write_command(uint8_t command) override { command_ = command; }
    uint8_t status() override {
        return static_cast<uint8_t>((rx_full_ ? STATUS_RX_READY : 0) |
                                    (tx_busy_ ? 0 : STATUS_TX_READY | STATUS_TX_EMPTY));
    }
    uint8_t read_data() override {
        rx_full_ = false;
        return rx_;
    }
    void write_data(uint8_t byte) override {
        tx_busy_ = true;
        if (flow_ == FLOW_XON_XOFF && (byte == XOFF || byte == XON)) {
            peer_stopped_ = byte == XOFF;
            return;
        }
        data_sent.push_back(byte);
    }
    uint8_t modem_status() override { return cs_ ? 0 : MODEM_CS; }
    uint8_t interrupt_enables() override { return enables_; }
    void set_interrupt_enables(uint8_t e) override { enables_ = e; }
    void set_handler(Handler h) override {
        std::lock_guard<std::mutex> g(mutex_);
        handler_ = h;
    }
    void lock() override { mutex_.lock(); }
    void unlock() override { mutex_.unlock(); }
    void wait_interrupt() override {
        if (!handler_) return;
        std::unique_lock<std::mutex> l(mutex_, std::adopt_lock);
        passed_.wait(l);
        l.release();
    }
    void wait_next_second() override {
        auto now = std::chrono::system_clock::now();
        std::this_thread::sleep_until(std::chrono::ceil<std::chrono::seconds>(now));
    }

private:
    // One step of the wire and the peer, then at most one handler pass.
    void step() {
        ++tick_;
        if (tick_ % 2 == 0) tx_busy_ = false;
        bool stopped = flow_ == FLOW_RS_CS ? !(command_ & COMMAND_RS) : peer_stopped_;
        if (!stopped) lag_ = LAG;
        if (holding_ && tick_ >= hold_until_) release_hold();
        if (!holding_ && peer_sent > 0 && peer_sent % 20000 == 0 && last_hold_ != peer_sent) start_hold();
        if (!rx_full_ && !holding_ && peer_sent < total_ && (!stopped || lag_ > 0)) {
            if (stopped) --lag_;
            rx_ = stream_byte(peer_sent++, 0);
            rx_full_ = true;
        }
        bool pending = ((enables_ & ENABLE_RX) && rx_full_) || ((enables_ & ENABLE_TX_READY) && !tx_busy_);
        if (handler_ && pending) {
            handler_();
            passed_.notify_all();
        }
    }
    // The peer holds the driver: XOFF sent, or CS made inactive.
    void start_hold() {
        if (flow_ == FLOW_XON_XOFF && rx_full_) return;  // the XOFF needs the receive register
        last_hold_ = peer_sent;
        holding_ = true;
        hold_until_ = tick_ + 300;
        ++holds;
        if (flow_ == FLOW_XON_XOFF) {
            rx_ = XOFF;
            rx_full_ = true;
        } else {
            cs_ = false;
        }
    }
    // The peer lets the driver send again.
    void release_hold() {
        if (flow_ == FLOW_XON_XOFF) {
            if (rx_full_) return;
            rx_ = XON;
            rx_full_ = true;
        }
        cs_ = true;
        holding_ = false;
    }
    void run() {
        while (!done_) {
            {
                std::lock_guard<std::mutex> g(mutex_);
                step();
            }
            std::this_thread::yield();
        }
    }

    const uint8_t flow_;
    const int total_;
    std::mutex mutex_;
    std::condition_variable passed_;  // a pass ended
    std::thread io_;
    std::atomic<bool> done_{false};
    Handler handler_ = nullptr;
    // Read by status() outside the lock too (serial_close), so atomic.
    std::atomic<bool> rx_full_{false}, tx_busy_{false}, cs_{true};
    uint8_t rx_ = 0, enables_ = 0, command_ = 0;
    bool peer_stopped_ = false, holding_ = false;
    int lag_ = LAG, tick_ = 0, hold_until_ = 0, last_hold_ = -1;
};

class SerialPortThreaded : public ::testing::TestWithParam<uint8_t> {
protected:
    FakeMachine machine;
    void SetUp() override { reset_serial_port(); }
    void TearDown() override { reset_serial_port(); }
};

TEST_P(SerialPortThreaded, EveryByteArrivesInOrderBothWays) {
    constexpr int TOTAL = 200000;
    ThreadedLine line(GetParam(), TOTAL);
    serial_attach(&line, nullptr);
    serial_open(LineParams{GetParam(), 3, 0, 0, 0, 0, 0}, 7);
    line.start();

    int put = 0, got = 0, wrong = 0, stops_seen = 0, next_lag = 25000, max_waiting = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    auto locked = [&](auto read) {
        InterruptsDisabled g(line);
        return read();
    };
    auto tx_waiting = [&] { return locked([] { return serial_port.tx_count; }); };
    auto peer_stopped = [&] { return locked([] { return serial_port.rx_held; }) == 1; };
    while ((got < TOTAL || put < TOTAL || tx_waiting() > 0) && std::chrono::steady_clock::now() < deadline) {
        while (put < TOTAL && serial_put(ThreadedLine::stream_byte(put, 7), 0)) ++put;
        // Every 25 000 bytes the reader lags until the driver has stopped the peer.
        if (got >= next_lag && got < TOTAL - RX_SIZE) {
            if (!peer_stopped()) {
                std::this_thread::yield();
                continue;
            }
            ++stops_seen;
            next_lag += 25000;
        }
        uint8_t b = 0;
        int waiting = serial_rx_count();
        max_waiting = std::max(max_waiting, waiting);
        for (int k = 0; k < waiting && serial_get(&b); ++k) wrong += b != ThreadedLine::stream_byte(got++, 0);
        std::this_thread::yield();
    }
    serial_close();
    line.stop();

    EXPECT_EQ(got, TOTAL);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(line.peer_sent, TOTAL) << "the peer was left stopped";
    EXPECT_EQ(stops_seen, 7);
    EXPECT_GE(max_waiting, RX_SIZE - STOP_MARGIN);
    EXPECT_LT(max_waiting, RX_SIZE) << "the peer was stopped before the ring overflowed";
    EXPECT_GT(line.holds, 5);
    ASSERT_EQ(line.data_sent.size(), static_cast<std::size_t>(TOTAL));
    int wrong_sent = 0;
    for (int i = 0; i < TOTAL; ++i)
        wrong_sent += line.data_sent[static_cast<std::size_t>(i)] != ThreadedLine::stream_byte(i, 7);
    EXPECT_EQ(wrong_sent, 0);
}

INSTANTIATE_TEST_SUITE_P(SerialPort, SerialPortThreaded, ::testing::Values(FLOW_RS_CS, FLOW_XON_XOFF),
                         flow_mode_name);

}  // namespace
