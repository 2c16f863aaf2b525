// A machine's BIOS in memory, for the console tests and the fuzz target.
//
// It plays a PC-98 (normal, high-resolution, or with the text VRAM where its
// BIOS says) or an AT under DOS/V: the BIOS and DOS data cells live in a map,
// the probes answer as configured (a PC-98 also changes AX of the keyboard-kind
// probe and keeps its 386 bytes of function-key definitions), and the text
// buffers are heap blocks of exactly their size (0x4000 bytes of PC-98 VRAM at
// the segment the machine keeps it at; columns x rows x 2 bytes of DOS/V
// shadow buffer), so that the address sanitizer stops any write past them. Every interrupt is recorded with
// the registers it was called with; a DOS/V refresh of cells outside the
// shadow buffer is flagged, one inside it copies them to what the screen shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "platform/bios.h"

class FakeBios final : public platform::Bios {
public:
    enum class Kind { dosv, pc98, pc98_hires, pc98_relocated };

    // One interrupt as called.
    struct Call {
        uint8_t number;
        platform::Registers regs;
    };

    static constexpr std::size_t VRAM_BYTES = 0x4000;

    // What the machine answers.
    bool at = false;                   // an AT answers INT 10h AH=0Fh; a PC-98 does not
    bool shadow_service = true;        // DOS/V: INT 10h AH=FEh moves ES:DI to the shadow buffer
    uint16_t shadow_segment = 0x6000;  // ... which lies here
    uint16_t shadow_offset = 0x0100;
    uint16_t relocated_segment = 0xC800;        // PC-98 type 4: DX of INT 18h AX=2501h
    uint16_t vram_segment = 0xA000;             // where this PC-98 keeps its text VRAM
    uint16_t rows_bx = 2;                       // BX of INT 10h AX=1D02h
    uint8_t shift = 0;                          // the shift-key byte
    uint16_t cursor_shape = 0x0607;             // AT cursor start/end lines
    uint8_t cursor_column = 0, cursor_row = 0;  // AT cursor
    uint16_t pc98_cursor_address = 0;           // DX of the last INT 18h AH=13h
    bool pc98_cursor_shown = false;
    uint8_t palette[16] = {};
    static constexpr std::size_t FUNCTION_KEY_BYTES = 386;
    uint8_t function_keys[FUNCTION_KEY_BYTES] = {};  // PC-98: the definitions INT DCh CL=0Ch/0Dh read and set

    std::map<uint32_t, uint8_t> cells;  // data cells by segment << 16 | offset
    std::vector<Call> calls;
    bool bad_refresh = false;  // a refresh named cells outside the shadow buffer
    std::vector<uint8_t> shown;  // DOS/V: the shadow buffer as the refresh calls showed it

    std::unique_ptr<uint8_t[]> vram;
    std::unique_ptr<uint8_t[]> shadow;
    std::size_t shadow_bytes = 0;
    int columns = 80;

    // Becomes a machine of the kind with its usual probe answers; a DOS/V
    // screen has `dosv_columns` columns and rows 0 .. last_row on both.
    void become(Kind kind, int last_row = 24, int dosv_columns = 80, uint8_t mode = 3) {
        at = kind == Kind::dosv;
        cells.clear();
        if (at) {
            columns = dosv_columns;
            poke16(0x40, 0x4A, static_cast<uint16_t>(columns));
            poke8(0x40, 0x49, mode);
            poke8(0x40, 0x84, static_cast<uint8_t>(last_row));
            rows_bx = 2;
            shadow_bytes = static_cast<std::size_t>(columns) * static_cast<std::size_t>(last_row + 1) * 2;
            shadow.reset(new uint8_t[shadow_bytes]());
            shown.assign(shadow_bytes, 0);
            vram.reset();
            return;
        }
        columns = 80;
        uint16_t flags = kind == Kind::pc98_hires ? 0x0800 : kind == Kind::pc98_relocated ? 0x0400 : 0x0000;
        poke8(0x60, 0x112, static_cast<uint8_t>(last_row));
        place_vram(flags);
        shadow.reset();
    }

    // Puts the VRAM where a PC-98 with these BIOS flags keeps it.
    void place_vram(uint16_t flags) {
        poke16(0x0000, 0x0500, flags);
        vram_segment = (flags & 0x0800)                        ? 0xE000
                       : (flags & 0x0400) && !(flags & 0x0001) ? relocated_segment
                                                               : 0xA000;
        vram.reset(new uint8_t[VRAM_BYTES]());
    }

    void poke16(uint16_t segment, uint16_t offset, uint16_t value) {
        poke8(segment, offset, static_cast<uint8_t>(value & 0xFF));
        poke8(segment, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
    }

    // The calls of interrupt `number` with AH = ah.
    std::vector<platform::Registers> calls_of(uint8_t number, uint8_t ah) const {
        std::vector<platform::Registers> found;
        for (const Call& c : calls)
            if (c.number == number && c.regs.ah() == ah) found.push_back(c.regs);
        return found;
    }

    // PC-98 cells: the character word, and the attribute word 0x2000 bytes on.
    uint16_t pc98_char(int cell) const { return word_at(static_cast<std::size_t>(cell) * 2); }
    uint16_t pc98_attr_word(int cell) const { return word_at(0x2000 + static_cast<std::size_t>(cell) * 2); }
    uint8_t pc98_attr(int cell) const { return static_cast<uint8_t>(pc98_attr_word(cell) & 0xFF); }
    void set_pc98_cell(int cell, uint16_t ch, uint8_t attr) {
        set_word(static_cast<std::size_t>(cell) * 2, ch);
        set_word(0x2000 + static_cast<std::size_t>(cell) * 2, attr);
    }

    // DOS/V cells: character byte, attribute byte.
    uint8_t dosv_char(int cell) const { return shadow[static_cast<std::size_t>(cell) * 2]; }
    uint8_t dosv_attr(int cell) const { return shadow[static_cast<std::size_t>(cell) * 2 + 1]; }
    void set_dosv_cell(int cell, uint8_t ch, uint8_t attr) {
        shadow[static_cast<std::size_t>(cell) * 2] = ch;
        shadow[static_cast<std::size_t>(cell) * 2 + 1] = attr;
    }

    uint8_t peek8(uint16_t segment, uint16_t offset) override {
        auto it = cells.find(static_cast<uint32_t>(segment) << 16 | offset);
        return it == cells.end() ? 0 : it->second;
    }
    uint16_t peek16(uint16_t segment, uint16_t offset) override {
        return static_cast<uint16_t>(peek8(segment, offset) |
                                     peek8(segment, static_cast<uint16_t>(offset + 1)) << 8);
    }
    void poke8(uint16_t segment, uint16_t offset, uint8_t value) override {
        cells[static_cast<uint32_t>(segment) << 16 | offset] = value;
    }

    void interrupt(uint8_t number, platform::Registers& regs) override {
        calls.push_back({number, regs});
        if (at)
            at_interrupt(number, regs);
        else
            pc98_interrupt(number, regs);
    }

    uint8_t* memory(uint16_t segment, uint16_t offset, std::size_t length) override {
        if (vram && segment == vram_segment && offset + length <= VRAM_BYTES) return vram.get() + offset;
        if (shadow && segment == shadow_segment && offset >= shadow_offset &&
            offset - shadow_offset + length <= shadow_bytes)
            return shadow.get() + (offset - shadow_offset);
        return nullptr;
    }

private:
    uint16_t word_at(std::size_t at_byte) const {
        return static_cast<uint16_t>(vram[at_byte] | vram[at_byte + 1] << 8);
    }
    void set_word(std::size_t at_byte, uint16_t value) {
        vram[at_byte] = static_cast<uint8_t>(value & 0xFF);
        vram[at_byte + 1] = static_cast<uint8_t>(value >> 8);
    }

    void at_interrupt(uint8_t number, platform::Registers& regs) {
        if (number == 0x16 && regs.ah() == 0x12) regs.set_al(shift);
        if (number != 0x10) return;
        switch (regs.ah()) {
            case 0x0F:
                regs.set_ah(static_cast<uint8_t>(columns));
                regs.set_al(peek8(0x40, 0x49));
                break;
            case 0xFE:
                if (shadow_service) {
                    regs.es = shadow_segment;
                    regs.di = shadow_offset;
                }
                break;
            case 0xFF: check_refresh(regs); break;
            case 0x01: cursor_shape = regs.cx; break;
            case 0x02:
                cursor_column = regs.dl();
                cursor_row = regs.dh();
                break;
            case 0x03:
                regs.dx = static_cast<uint16_t>(cursor_row << 8 | cursor_column);
                regs.cx = cursor_shape;
                break;
            case 0x10:
                if (regs.al() == 0x00) palette[regs.bx & 0x0F] = regs.bh();
                break;
            case 0x1D:
                if (regs.al() == 0x02) regs.bx = rows_bx;
                break;
            default: break;
        }
    }

    // CL=0Ch copies all definitions to DS:DX, CL=0Dh takes them from there.
    void function_key_service(const platform::Registers& regs) {
        if (regs.ds_dx == nullptr) return;
        if (regs.cl() == 0x0C) std::memcpy(regs.ds_dx, function_keys, FUNCTION_KEY_BYTES);
        if (regs.cl() == 0x0D) std::memcpy(function_keys, regs.ds_dx, FUNCTION_KEY_BYTES);
    }

    void check_refresh(const platform::Registers& regs) {
        bool inside = regs.es == shadow_segment && regs.di >= shadow_offset &&
                      (regs.di - shadow_offset) % 2 == 0 &&
                      static_cast<std::size_t>(regs.di - shadow_offset) + 2u * regs.cx <= shadow_bytes;
        if (!inside) {
            bad_refresh = true;
            return;
        }
        std::size_t first = regs.di - shadow_offset;
        std::memcpy(shown.data() + first, shadow.get() + first, 2u * regs.cx);
    }

    void pc98_interrupt(uint8_t number, platform::Registers& regs) {
        if (number == 0x1A && regs.ax == 0x1200) regs.ax = 0x0000;  // the keyboard-kind probe
        if (number == 0xDC) function_key_service(regs);
        if (number != 0x18) return;
        switch (regs.ah()) {
            case 0x02: regs.set_al(shift); break;
            case 0x11: pc98_cursor_shown = true; break;
            case 0x12: pc98_cursor_shown = false; break;
            case 0x13: pc98_cursor_address = regs.dx; break;
            case 0x25:
                if (regs.al() == 0x01) regs.dx = relocated_segment;
                break;
            default: break;
        }
    }
};
