// The BIOS of the machine being played, as the console logic sees it.
//
// The logic probes and drives the screen the way the original machines are
// driven: it reads BIOS and DOS data cells, calls the video, keyboard and
// PC-98 BIOS interrupts with real-mode registers, and writes the text buffers
// (PC-98 text VRAM, the DOS/V shadow buffer) directly. The host plays one of
// the machines behind this interface; tests play one with a fake.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Real-mode registers as an interrupt takes and returns them.
struct Registers {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, es = 0, di = 0;
    // DS:DX as the host's address of the buffer a DOS service reads or fills
    // (the PC-98 function-key service); null for none.
    uint8_t* ds_dx = nullptr;

    uint8_t ah() const { return static_cast<uint8_t>(ax >> 8); }
    uint8_t al() const { return static_cast<uint8_t>(ax & 0xFF); }
    uint8_t bh() const { return static_cast<uint8_t>(bx >> 8); }
    uint8_t ch() const { return static_cast<uint8_t>(cx >> 8); }
    uint8_t cl() const { return static_cast<uint8_t>(cx & 0xFF); }
    uint8_t dh() const { return static_cast<uint8_t>(dx >> 8); }
    uint8_t dl() const { return static_cast<uint8_t>(dx & 0xFF); }
    void set_ah(uint8_t v) { ax = static_cast<uint16_t>(v << 8 | (ax & 0xFF)); }
    void set_al(uint8_t v) { ax = static_cast<uint16_t>((ax & 0xFF00) | v); }
};

class Bios {
public:
    virtual ~Bios() = default;

    // The BIOS and DOS data cells: the flags word at 0000:0500, the AT video
    // data at 0040:0049, 0040:004A and 0040:0084, the PC-98 console cells at
    // 0060:0110, 0060:0112 and 0060:011C. Cells the machine lacks read 0.
    virtual uint8_t peek8(uint16_t segment, uint16_t offset) = 0;
    virtual uint16_t peek16(uint16_t segment, uint16_t offset) = 0;
    virtual void poke8(uint16_t segment, uint16_t offset, uint8_t value) = 0;

    // A software interrupt: 0x10 (video) and 0x16 (keyboard) on the AT, 0x18
    // (BIOS), 0x1A AX=1200h (keyboard-kind probe: AX changes on a PC-98) and
    // 0xDC CL=0Ch/0Dh (read/set all function keys, 386 bytes at ds_dx) on
    // the PC-98. A machine without the service leaves the registers alone.
    virtual void interrupt(uint8_t number, Registers& regs) = 0;

    // Direct access to text memory: `length` bytes from segment:offset, or
    // null where the machine has none. The PC-98 text VRAM is 0x4000 bytes
    // (the character plane, then the attribute plane 0x2000 bytes on); the
    // DOS/V shadow buffer is columns x rows x 2 bytes.
    virtual uint8_t* memory(uint16_t segment, uint16_t offset, std::size_t length) = 0;
};

}  // namespace platform
