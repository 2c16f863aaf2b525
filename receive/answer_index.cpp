// The rule index. The automaton's root has a full table of 256 moves; every
// other state keeps its moves sorted by byte and falls back along its
// failure link. Each state that ends a pattern, or has one ending in its
// failure chain, leads to the next such state through its output link, so
// the patterns ending at a byte are listed without walking failure links.
// A pattern's effective text is the rule's up to its first NUL, as the C
// string comparisons see it; a begins-with pattern holding a NUL compares as
// equals.
#include "receive/answer_index.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>

#include "config/settings.h"
#include "text/sjis_text.h"

namespace {

constexpr uint32_t ROOT = 0;
constexpr uint32_t NONE = UINT32_MAX;

// A state of the automaton.
struct Node {
    uint32_t first_edge = 0;  // its moves: edges[first_edge .. first_edge + edge_count)
    uint32_t edge_count = 0;
    uint32_t fail = ROOT;    // the longest proper suffix that is a state
    uint32_t output = NONE;  // the next state in the failure chain that ends a pattern
    uint32_t depth = 0;      // the length of the text leading here
    int32_t pattern = -1;    // the pattern ending here, or -1
};

// A move of a state other than the root.
struct Edge {
    uint8_t byte;
    uint32_t to;
};

// The rules of one pattern by kind, each in rule order.
struct PatternRules {
    std::vector<uint32_t> begins, ends, equals, contains;
};

struct AnswerIndex {
    bool built = false;
    const SbmRule* rules_data = nullptr;  // settings.sbm's storage and size when built
    std::size_t rules_size = 0;
    std::vector<Node> nodes;
    std::vector<Edge> edges;
    std::array<uint32_t, 256> root_moves{};
    std::vector<PatternRules> patterns;
    // Per message: the line a pattern's contains rules were last taken for.
    std::vector<uint32_t> taken_at;
    uint32_t line = 0;
    std::vector<uint8_t> boundary;
    std::vector<uint32_t> answering;
};

AnswerIndex answer_index;

// The kind a rule's match letter and pattern compare as: 'F', 'T', 'A', 'W' or 0 for never.
char kind_of(const SbmRule& rule, std::size_t effective_size) {
    if (effective_size == 0) return 0;
    switch (rule.match) {
        case 'F':
        case 'f': return effective_size < rule.pattern.size() ? 'A' : 'F';
        case 'T':
        case 't': return 'T';
        case 'A':
        case 'a': return 'A';
        case 'W':
        case 'w': return 'W';
        default: return 0;
    }
}

// The move of a state other than the root on a byte, or NONE.
uint32_t child_of(const AnswerIndex& index, uint32_t node, uint8_t byte) {
    const Node& n = index.nodes[node];
    const Edge* first = index.edges.data() + n.first_edge;
    const Edge* last = first + n.edge_count;
    for (const Edge* e = first; e != last; ++e)
        if (e->byte == byte) return e->to;
    return NONE;
}

// The state after a byte, following failure links where there is no move.
uint32_t step(const AnswerIndex& index, uint32_t node, uint8_t byte) {
    while (node != ROOT) {
        uint32_t to = child_of(index, node, byte);
        if (to != NONE) return to;
        node = index.nodes[node].fail;
    }
    return index.root_moves[byte];
}

// The trie of the patterns, its moves flattened in sorted order.
void build_trie(AnswerIndex& index, const std::vector<std::string>& texts) {
    std::vector<std::vector<std::pair<uint8_t, uint32_t>>> moves(1);
    index.nodes.assign(1, Node{});
    for (std::size_t p = 0; p < texts.size(); ++p) {
        uint32_t node = ROOT;
        for (char c : texts[p]) {
            uint8_t b = static_cast<uint8_t>(c);
            auto found = std::find_if(moves[node].begin(), moves[node].end(),
                                      [b](const auto& m) { return m.first == b; });
            if (found != moves[node].end()) {
                node = found->second;
                continue;
            }
            uint32_t to = static_cast<uint32_t>(index.nodes.size());
            Node fresh;
            fresh.depth = index.nodes[node].depth + 1;
            index.nodes.push_back(fresh);
            moves.emplace_back();
            moves[node].emplace_back(b, to);
            node = to;
        }
        index.nodes[node].pattern = static_cast<int32_t>(p);
    }
    index.edges.clear();
    index.root_moves.fill(ROOT);
    for (auto& [b, to] : moves[ROOT]) index.root_moves[b] = to;
    for (std::size_t n = 1; n < moves.size(); ++n) {
        std::sort(moves[n].begin(), moves[n].end());
        index.nodes[n].first_edge = static_cast<uint32_t>(index.edges.size());
        index.nodes[n].edge_count = static_cast<uint32_t>(moves[n].size());
        for (auto& [b, to] : moves[n]) index.edges.push_back(Edge{b, to});
    }
}

// The failure and output links, breadth first from the root.
void link_failures(AnswerIndex& index) {
    std::vector<uint32_t> queue;
    for (uint32_t to : index.root_moves)
        if (to != ROOT) queue.push_back(to);
    for (std::size_t at = 0; at < queue.size(); ++at) {
        uint32_t node = queue[at];
        const Node& n = index.nodes[node];
        for (uint32_t e = n.first_edge; e < n.first_edge + n.edge_count; ++e) {
            uint32_t to = index.edges[e].to;
            uint32_t fail = step(index, index.nodes[node].fail, index.edges[e].byte);
            index.nodes[to].fail = fail;
            index.nodes[to].output = index.nodes[fail].pattern >= 0 ? fail : index.nodes[fail].output;
            queue.push_back(to);
        }
    }
}

// Whether the index was built from settings.sbm as it is now.
bool index_current() {
    return answer_index.built && answer_index.rules_data == settings.sbm.data() &&
           answer_index.rules_size == settings.sbm.size();
}

// Takes the rules of the pattern ending at end (exclusive) into the answers.
void take_pattern(AnswerIndex& index, uint32_t node, std::size_t end, std::size_t length) {
    const Node& n = index.nodes[node];
    std::size_t start = end - n.depth;
    if (!index.boundary[start]) return;
    const PatternRules& rules = index.patterns[static_cast<std::size_t>(n.pattern)];
    std::vector<uint32_t>& out = index.answering;
    auto take = [&out](const std::vector<uint32_t>& list) {
        out.insert(out.end(), list.begin(), list.end());
    };
    if (index.taken_at[static_cast<std::size_t>(n.pattern)] != index.line) {
        index.taken_at[static_cast<std::size_t>(n.pattern)] = index.line;
        take(rules.contains);
    }
    if (start == 0) take(rules.begins);
    if (end == length) take(rules.ends);
    if (start == 0 && end == length) take(rules.equals);
}

}  // namespace

void rebuild_answer_index() {
    AnswerIndex& index = answer_index;
    std::vector<std::string> texts;
    std::unordered_map<std::string, uint32_t> ids;
    index.patterns.clear();
    for (std::size_t i = 0; i < settings.sbm.size(); ++i) {
        const SbmRule& rule = settings.sbm[i];
        std::string text = rule.pattern.c_str();
        char kind = kind_of(rule, text.size());
        if (kind == 0) continue;
        auto [at, fresh] = ids.try_emplace(text, static_cast<uint32_t>(texts.size()));
        if (fresh) {
            texts.push_back(text);
            index.patterns.emplace_back();
        }
        PatternRules& rules = index.patterns[at->second];
        std::vector<uint32_t>& list = kind == 'F'   ? rules.begins
                                      : kind == 'T' ? rules.ends
                                      : kind == 'A' ? rules.equals
                                                    : rules.contains;
        list.push_back(static_cast<uint32_t>(i));
    }
    build_trie(index, texts);
    link_failures(index);
    index.taken_at.assign(texts.size(), 0);
    index.line = 0;
    index.rules_data = settings.sbm.data();
    index.rules_size = settings.sbm.size();
    index.built = true;
}

const std::vector<uint32_t>& answering_rules(const char* message) {
    if (!index_current()) rebuild_answer_index();
    AnswerIndex& index = answer_index;
    index.answering.clear();
    if (index.patterns.empty()) return index.answering;
    if (++index.line == 0) {
        std::fill(index.taken_at.begin(), index.taken_at.end(), 0);
        index.line = 1;
    }
    std::size_t length = std::strlen(message);
    if (index.boundary.size() < length + 1) index.boundary.resize(length + 1);
    std::size_t next_boundary = 0;
    uint32_t node = ROOT;
    for (std::size_t at = 0; at < length; ++at) {
        uint8_t b = static_cast<uint8_t>(message[at]);
        index.boundary[at] = at == next_boundary;
        if (at == next_boundary) next_boundary += sjis_lead_byte(b) && message[at + 1] != '\0' ? 2 : 1;
        node = step(index, node, b);
        const Node& n = index.nodes[node];
        for (uint32_t o = n.pattern >= 0 ? node : n.output; o != NONE; o = index.nodes[o].output)
            take_pattern(index, o, at + 1, length);
    }
    std::sort(index.answering.begin(), index.answering.end());
    return index.answering;
}

void reset_answer_index() { answer_index = AnswerIndex{}; }
