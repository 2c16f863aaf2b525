// The received-line store.
//
// The ring is one array of nodes linked into a circle, allocated once; it
// owns the heap copies of the completed lines. A node's text is never freed
// while it is line_buf, and every copy the ring stops using is freed at once,
// so the store holds exactly one copy per filled node and no more. Without a
// ring (before start-up builds it) the operations do nothing. A failed copy
// drops the line and leaves the ring as consistent as a stored one. When the
// ring drops its oldest line, the registered handler hears of it before the
// node takes the next line, so a view never shows a reused node as an old line.
#include "receive/line_ring.h"

#include <cstring>
#include <memory>
#include <new>

#include "config/fatal_error.h"
#include "text/sjis_literal.h"

LineStore line_store;

namespace {

std::unique_ptr<LineNode[]> ring_nodes;  // the nodes, in ring order
int ring_size = 0;

// The default source of line copies.
char* allocate_text(std::size_t size) { return new (std::nothrow) char[size]; }

LineAllocator line_allocator = allocate_text;

LineDropHandler line_drop_handler = nullptr;

// Frees the node's text when it is a copy the ring owns; the node is then empty.
void release_text(LineNode& node) {
    if (node.text != line_store.line_buf) delete[] node.text;
    node.text = nullptr;
}

// Frees every copy and the nodes.
void free_ring() {
    for (int i = 0; i < ring_size; ++i) release_text(ring_nodes[i]);
    ring_nodes.reset();
    ring_size = 0;
    line_store.back_top = line_store.back_tail = nullptr;
}

}  // namespace

void append_line_bytes(const char* bytes, int count) {
    std::memcpy(line_store.line_buf + line_store.line_len, bytes, static_cast<std::size_t>(count));
    line_store.line_len = static_cast<int16_t>(line_store.line_len + count);
    line_store.line_buf[line_store.line_len] = '\0';
}

void build_line_ring(int count) {
    free_ring();
    int size = count < 2 ? 1 : count;
    ring_nodes.reset(new (std::nothrow) LineNode[size]());
    if (!ring_nodes) fatal_error("メモリ不足です(;_;)"_sj, 255);
    ring_size = size;
    for (int i = 0; i < size; ++i) {
        ring_nodes[i].next = &ring_nodes[(i + 1) % size];
        ring_nodes[i].prev = &ring_nodes[(i + size - 1) % size];
    }
    line_store.back_top = line_store.back_tail = &ring_nodes[0];
}

void store_line_copy() {
    if (!line_store.back_top) return;
    const void* end = std::memchr(line_store.line_buf, '\0', LINE_BUF_SIZE - 1);
    std::size_t length = end ? static_cast<std::size_t>(static_cast<const char*>(end) - line_store.line_buf)
                             : LINE_BUF_SIZE - 1;
    char* copy = line_allocator(length + 1);
    if (copy) {
        std::memcpy(copy, line_store.line_buf, length);
        copy[length] = '\0';
    }
    release_text(*line_store.back_top);  // a copy stored by a completion this one interrupted
    line_store.back_top->text = copy;
}

void advance_back_top() {
    if (!line_store.back_top) return;
    ++line_store.back_top->fill_count;
    line_store.back_top = line_store.back_top->next;
    if (line_store.back_top != line_store.back_tail) return;
    line_store.back_tail = line_store.back_tail->next;
    if (line_drop_handler) line_drop_handler(line_store.back_top);
}

void set_line_drop_handler(LineDropHandler handler) { line_drop_handler = handler; }

void wrap_back_top() {
    if (!line_store.back_top || !line_store.back_top->text) return;
    release_text(*line_store.back_top);
    line_store.back_top->text = line_store.line_buf;
    line_store.line_buf[0] = '\0';
}

void set_line_allocator(LineAllocator allocate) { line_allocator = allocate ? allocate : allocate_text; }

void reset_line_ring() {
    free_ring();
    std::memset(line_store.line_buf, 0, sizeof line_store.line_buf);
    line_store.line_len = line_store.after_line = line_store.line_ready = line_store.skip_lines = 0;
    line_allocator = allocate_text;
    line_drop_handler = nullptr;
}
