#include "uz/huffman.h"

#include "uz/stageinput.h"
#include "uz/stageoutput.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <queue>
#include <vector>

namespace uz::stages {

namespace {

// Bits go in from each byte's lowest bit up; a whole 64-bit word is stored
// at a time, so the buffer needs 8 bytes of room after the last bit.
class BitWriter
{
public:
    BitWriter(char *out, int phase) : m_out(reinterpret_cast<uint8_t *>(out)), m_count(phase) {}
    void put(uint64_t bits, int count) // count <= 56
    {
        m_acc |= bits << m_count;
        m_count += count;
        qToUnaligned(qToLittleEndian(m_acc), m_out);
        const int whole = m_count & ~7;
        m_out += whole / 8;
        m_acc >>= whole;
        m_count &= 7;
    }
    void putLong(uint64_t bits, int count) // count <= 64
    {
        if (count > 56) {
            put(bits & 0xffffffffu, 32);
            bits >>= 32;
            count -= 32;
        }
        put(bits, count);
    }
    // Past the last byte begun.
    uint8_t *end() const { return m_out + (m_count > 0); }

private:
    uint8_t *m_out;
    uint64_t m_acc = 0;
    int m_count;
};

struct EncodeNode
{
    uint64_t weight = 0;
    int child[2] = {-1, -1};
    int symbol = 0;
};

} // namespace

void countSymbols(const uint8_t *data, qsizetype size, Frequencies &counts)
{
    // Four tables, so that runs of one byte don't wait on the previous increment.
    std::array<std::array<uint32_t, 256>, 4> partial{};
    qsizetype i = 0;
    const auto flush = [&] {
        for (size_t s = 0; s < 256; ++s) {
            counts[s] += uint64_t(partial[0][s]) + partial[1][s] + partial[2][s] + partial[3][s];
            partial[0][s] = partial[1][s] = partial[2][s] = partial[3][s] = 0;
        }
    };
    while (i < size) {
        // 32-bit counts hold what a gigabyte of one value adds up to.
        const qsizetype stop = i + std::min<qsizetype>(size - i, qsizetype(1) << 30);
        for (; i + 4 <= stop; i += 4) {
            ++partial[0][data[i]];
            ++partial[1][data[i + 1]];
            ++partial[2][data[i + 2]];
            ++partial[3][data[i + 3]];
        }
        for (; i < stop; ++i)
            ++partial[0][data[i]];
        flush();
    }
}

HuffmanCode::HuffmanCode(const Frequencies &frequency)
{
    std::vector<EncodeNode> nodes;
    nodes.reserve(512);
    using Entry = std::pair<uint64_t, int>; // weight, node; ties go to the older node
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
    for (int s = 0; s < 256; ++s) {
        if (frequency[size_t(s)] > 0) {
            queue.push({frequency[size_t(s)], int(nodes.size())});
            nodes.push_back({frequency[size_t(s)], {-1, -1}, s});
        }
    }
    int root;
    if (nodes.empty()) {
        // Nothing to code; a lone leaf is a whole tree.
        nodes.push_back({});
        root = 0;
    } else if (nodes.size() == 1) {
        // One symbol still takes one bit per code: pair it with an unused one.
        nodes.push_back({0, {-1, -1}, nodes[0].symbol ^ 1});
        nodes.push_back({0, {0, 1}, 0});
        root = 2;
    } else {
        while (queue.size() > 1) {
            const Entry a = queue.top();
            queue.pop();
            const Entry b = queue.top();
            queue.pop();
            const int id = int(nodes.size());
            nodes.push_back({a.first + b.first, {a.second, b.second}, 0});
            queue.push({a.first + b.first, id});
        }
        root = queue.top().second;
    }

    // Codes from the root, first step in the lowest bit; the tree in pre-order.
    struct Visit
    {
        int node;
        uint64_t path;
        int depth;
    };
    std::vector<Visit> stack{{root, 0, 0}};
    while (!stack.empty()) {
        const Visit v = stack.back();
        stack.pop_back();
        const EncodeNode &node = nodes[size_t(v.node)];
        if (node.child[0] < 0) {
            m_treeBits += 9;
            m_preorder.push_back(int16_t(node.symbol));
            m_code[size_t(node.symbol)] = v.path;
            m_length[size_t(node.symbol)] = uint8_t(v.depth);
        } else {
            m_treeBits += 1;
            m_preorder.push_back(-1);
            // Depth is bounded by the Fibonacci growth of the weights: far
            // below 64 for anything that fits in memory.
            Q_ASSERT(v.depth < 64);
            stack.push_back({node.child[1], v.path | uint64_t(1) << v.depth, v.depth + 1});
            stack.push_back({node.child[0], v.path, v.depth + 1});
        }
    }
}

uint64_t HuffmanCode::codeBits(const Frequencies &counts) const
{
    uint64_t bits = 0;
    for (size_t s = 0; s < 256; ++s)
        bits += counts[s] * m_length[s];
    return bits;
}

void HuffmanCode::writeTree(char *out) const
{
    BitWriter bits(out, 0);
    for (const int16_t entry : m_preorder) {
        if (entry < 0)
            bits.put(1, 1);
        else
            bits.put(uint64_t(entry) << 1, 9);
    }
}

qsizetype HuffmanCode::writeCodes(const uint8_t *data, qsizetype size, int phase, char *out) const
{
    BitWriter bits(out, phase);
    for (qsizetype i = 0; i < size; ++i) {
        const uint8_t s = data[i];
        if (m_length[s] <= 56)
            bits.put(m_code[s], m_length[s]);
        else
            bits.putLong(m_code[s], m_length[s]);
    }
    return bits.end() - reinterpret_cast<uint8_t *>(out);
}

QByteArray huffmanEncode(QByteArrayView in)
{
    const auto *data = reinterpret_cast<const uint8_t *>(in.data());
    Frequencies frequency{};
    countSymbols(data, in.size(), frequency);
    const HuffmanCode code(frequency);
    const uint64_t treeBits = code.treeBits();
    const uint64_t totalBits = treeBits + code.codeBits(frequency);
    const qsizetype bytes = qsizetype((totalBits + 7) / 8);
    // Room for the last word's store.
    QByteArray out(4 + bytes + 8, '\0');
    putInt32(out.data(), int32_t(in.size()));
    code.writeTree(out.data() + 4);
    // The codes begin in the tree's last byte, which they write with the
    // tree's bits as 0: those are put back.
    char *codes = out.data() + 4 + qsizetype(treeBits / 8);
    const char treeTail = *codes;
    [[maybe_unused]] const qsizetype written = code.writeCodes(data, in.size(), int(treeBits % 8), codes);
    *codes = char(*codes | treeTail);
    Q_ASSERT(qsizetype(treeBits / 8) + written == bytes);
    out.truncate(4 + bytes);
    return out;
}

namespace {

struct DecodeNode
{
    int16_t child[2] = {-1, -1}; // -1: a leaf
    uint8_t symbol = 0;
};

constexpr int TableBits = 12;

// A code tree as read: its nodes in pre-order. The root is the first but
// for a lone leaf, which is given a parent after it.
struct CodeTree
{
    std::vector<DecodeNode> nodes;
    int root = 0;
};

// What decoding looks up, by the next TableBits bits.
struct DecodeTables
{
    // Codes of up to TableBits bits decode in one look-up: entry = length << 8
    // | symbol; deeper ones continue from the node reached after TableBits
    // bits: entry = 0x10000 | node.
    std::vector<uint32_t> table;
    // Runs of codes that fit in TableBits bits together, up to four of them:
    // after MTF most codes are a bit or two long. Entry: the symbols in the
    // low 32 bits, their count from bit 32, their bits from bit 40; count 0
    // when the first code alone is longer.
    std::vector<uint64_t> runs;
};

// Bit `at` of `data`, from each byte's lowest bit up.
inline int bitAt(const uint8_t *data, uint64_t at)
{
    return (data[at >> 3] >> (at & 7)) & 1;
}

bool dataEnded(Failure &failure, int32_t total)
{
    return fail(failure, Failure::Damaged, QStringLiteral("Huffman: the data ends before its %1 symbols").arg(total));
}

// Reads the tree, in pre-order, from bit `pos` of the `bitCount` bits of
// `data`, leaving `pos` after it. It ends as soon as it has one leaf more
// than inner nodes, so refusing the 256th inner node as it is read (a tree
// of 257 leaves or more, a symbol twice) bounds it at 511 nodes and 255
// levels, however many bits claim to be inner nodes.
bool readCodeTree(const uint8_t *data, uint64_t bitCount, uint64_t &pos, CodeTree &tree, Failure &failure)
{
    std::vector<DecodeNode> &nodes = tree.nodes;
    nodes.reserve(HuffmanMaxLeaves + HuffmanMaxInnerNodes + 1);
    std::vector<std::pair<int, int>> open; // inner node, children read so far
    open.reserve(HuffmanMaxInnerNodes);
    int inner = 0;
    do {
        if (pos >= bitCount)
            return fail(failure, Failure::Damaged, QStringLiteral("Huffman: the code tree is cut short"));
        const int id = int(nodes.size());
        nodes.emplace_back();
        if (bitAt(data, pos++)) {
            if (++inner > HuffmanMaxInnerNodes) {
                return fail(failure, Failure::Damaged,
                            QStringLiteral("Huffman: the code tree has more than %1 inner nodes").arg(HuffmanMaxInnerNodes));
            }
            open.push_back({id, 0});
        } else {
            if (bitCount - pos < 8)
                return fail(failure, Failure::Damaged, QStringLiteral("Huffman: the code tree is cut short"));
            uint8_t symbol = 0;
            for (int k = 0; k < 8; ++k)
                symbol |= uint8_t(bitAt(data, pos++) << k);
            nodes.back().symbol = symbol;
        }
        if (id > 0) {
            auto &parent = open[open.size() - (id == open.back().first ? 2 : 1)];
            nodes[size_t(parent.first)].child[parent.second++] = int16_t(id);
        }
        while (!open.empty() && open.back().second == 2)
            open.pop_back();
    } while (!open.empty());

    // A lone leaf still takes a bit per code.
    if (nodes[0].child[0] < 0) {
        nodes.push_back({{0, 0}, 0});
        tree.root = int(nodes.size()) - 1;
    }
    return true;
}

DecodeTables makeTables(const CodeTree &tree)
{
    const std::vector<DecodeNode> &nodes = tree.nodes;
    DecodeTables tables;
    std::vector<uint32_t> &table = tables.table;
    table.assign(size_t(1) << TableBits, 0);
    struct Visit
    {
        int node;
        uint32_t path;
        int depth;
    };
    std::vector<Visit> stack{{tree.root, 0, 0}};
    while (!stack.empty()) {
        const Visit v = stack.back();
        stack.pop_back();
        const DecodeNode &node = nodes[size_t(v.node)];
        if (node.child[0] < 0 || v.depth == TableBits) {
            const uint32_t entry = node.child[0] < 0 ? uint32_t(v.depth) << 8 | node.symbol
                                                     : 0x10000u | uint32_t(v.node);
            for (uint32_t high = 0; high < (1u << (TableBits - v.depth)); ++high)
                table[v.path | high << v.depth] = entry;
        } else {
            stack.push_back({node.child[0], v.path, v.depth + 1});
            stack.push_back({node.child[1], v.path | 1u << v.depth, v.depth + 1});
        }
    }

    constexpr uint32_t mask = (1u << TableBits) - 1;
    std::vector<uint64_t> &runs = tables.runs;
    runs.resize(size_t(1) << TableBits);
    for (uint32_t p = 0; p <= mask; ++p) {
        uint64_t symbols = 0;
        int count = 0, used = 0;
        for (; count < 4; ++count) {
            const uint32_t entry = table[p >> used];
            const int length = int(entry >> 8);
            if (entry >= 0x10000 || length > TableBits - used)
                break;
            symbols |= uint64_t(entry & 0xff) << (8 * count);
            used += length;
        }
        runs[p] = symbols | uint64_t(count) << 32 | uint64_t(used) << 40;
    }
    return tables;
}

} // namespace

struct HuffmanReader::Tables
{
    CodeTree tree;
    DecodeTables tables;
};

HuffmanReader::HuffmanReader() = default;
HuffmanReader::~HuffmanReader() = default;

bool HuffmanReader::begin(Input &in, Failure &failure, qsizetype maxSize)
{
    m_in = &in;
    const auto unread = [&] {
        failure = in.failure();
        return false;
    };
    if (!in.need(4))
        return unread();
    if (in.held() < 4)
        return fail(failure, Failure::Damaged, QStringLiteral("Huffman: the symbol count is cut short"));
    const int32_t total = readInt32(reinterpret_cast<const char *>(in.data()));
    if (total < 0)
        return fail(failure, Failure::Damaged, QStringLiteral("Huffman: the symbol count %1 is negative").arg(total));
    if (maxSize >= 0 && total > maxSize) {
        return fail(failure, Failure::TooLarge,
                    QStringLiteral("Huffman: %1 symbols, more than the %2 expected").arg(total).arg(maxSize));
    }
    in.take(4);
    // The longest tree fits in what is held, unless the source ends first.
    if (!in.need((HuffmanMaxTreeBits + 7) / 8))
        return unread();
    m_tables = std::make_unique<Tables>();
    uint64_t pos = 0;
    if (!readCodeTree(in.data(), uint64_t(in.held()) * 8, pos, m_tables->tree, failure))
        return false;
    // Every code takes at least a bit.
    if (const qint64 left = in.left(); left >= 0 && uint64_t(total) > uint64_t(left) * 8 - pos)
        return dataEnded(failure, total);
    m_tables->tables = makeTables(m_tables->tree);
    m_total = total;
    m_left = total;
    m_bit = pos;
    return true;
}

bool HuffmanReader::decode(uint8_t *o, qsizetype count, Failure &failure, std::stop_token stop)
{
    Q_ASSERT(count <= m_left);
    const std::vector<DecodeNode> &nodes = m_tables->tree.nodes;
    const int root = m_tables->tree.root;
    const std::vector<uint32_t> &table = m_tables->tables.table;
    const std::vector<uint64_t> &runs = m_tables->tables.runs;
    constexpr uint32_t mask = (1u << TableBits) - 1;
    // While the source goes on, the bytes held keep this many past the next
    // code's first: room for the longest code, 255 bits, and a word's read.
    constexpr qsizetype Margin = 40;
    Input &in = *m_in;
    const uint8_t *data = nullptr;
    uint64_t bitCount = 0;
    uint64_t pos = m_bit;
    qsizetype t = 0;
    // A code longer than TableBits bits at pos, whose bits `word` starts
    // with: on from the node its first TableBits bits reach. False when the
    // data ends first.
    const auto longCode = [&](uint64_t word) {
        int node = int(table[word & mask] & 0xffff);
        pos += TableBits;
        while (nodes[size_t(node)].child[0] >= 0) {
            if (pos >= bitCount)
                return false;
            node = nodes[size_t(node)].child[bitAt(data, pos++)];
        }
        o[t++] = nodes[size_t(node)].symbol;
        return true;
    };
    // Symbols between two looks at `stop`.
    constexpr qsizetype Stretch = 1 << 22;
    while (t < count) {
        if (stop.stop_requested()) {
            failure = stoppedFailure();
            return false;
        }
        if (!in.ended() && in.held() - qsizetype(pos >> 3) < Margin) {
            in.take(qsizetype(pos >> 3));
            pos &= 7;
            if (!in.fill()) {
                failure = in.failure();
                return false;
            }
            continue;
        }
        data = in.data();
        const qsizetype bytes = in.held();
        bitCount = uint64_t(bytes) * 8;
        const bool last = in.ended();
        // Words of eight bytes are read at pos while (pos >> 3) + 8 <= safe:
        // all the bytes there are at the source's end, else up to where the
        // margin begins.
        const uint64_t safe = uint64_t(last ? bytes : bytes - Margin + 8);
        const qsizetype end = count - t > Stretch ? t + Stretch : count;
        // Fastest: while eight whole bytes can be read at pos and four more
        // symbols are wanted, two runs come from one read (at least 57 bits).
        while (end - t >= 8 && (pos >> 3) + 8 <= safe) {
            uint64_t word = qFromLittleEndian<quint64>(data + (pos >> 3)) >> (pos & 7);
            uint64_t run = runs[word & mask];
            if (uint32_t(run >> 32) == 0) {
                if (!longCode(word))
                    return dataEnded(failure, m_total);
                continue;
            }
            qToUnaligned(uint32_t(run), o + t); // the bytes past the run are written again later
            t += qsizetype((run >> 32) & 0xff);
            pos += run >> 40;
            word >>= run >> 40;
            run = runs[word & mask];
            if (uint32_t(run >> 32) == 0)
                continue;
            qToUnaligned(uint32_t(run), o + t);
            t += qsizetype((run >> 32) & 0xff);
            pos += run >> 40;
        }
        // Fast: while eight whole bytes can be read at pos, up to four short
        // codes (48 bits) come from one read, all within the data.
        while (t < end && (pos >> 3) + 8 <= safe) {
            uint64_t word = qFromLittleEndian<quint64>(data + (pos >> 3)) >> (pos & 7);
            int k = 0;
            for (; k < 4 && t < end; ++k) {
                const uint32_t entry = table[word & mask];
                if (entry >= 0x10000)
                    break;
                o[t++] = uint8_t(entry);
                word >>= entry >> 8;
                pos += entry >> 8;
            }
            if (k < 4 && t < end && !longCode(word))
                return dataEnded(failure, m_total);
        }
        if (!last)
            continue; // refilled first
        // The last few bytes: bit by bit.
        for (; t < end; ++t) {
            int node = root;
            do {
                if (pos >= bitCount)
                    return dataEnded(failure, m_total);
                node = nodes[size_t(node)].child[bitAt(data, pos++)];
            } while (nodes[size_t(node)].child[0] >= 0);
            o[t] = nodes[size_t(node)].symbol;
        }
    }
    m_bit = pos;
    m_left -= count;
    return true;
}

bool huffmanDecode(QByteArrayView in, QByteArray &out, Failure &failure, qsizetype maxSize, std::stop_token stop)
{
    ViewSource source(in);
    Input input(source);
    HuffmanReader reader;
    if (!reader.begin(input, failure, maxSize))
        return false;
    out.resize(reader.total());
    return reader.decode(reinterpret_cast<uint8_t *>(out.data()), reader.total(), failure, stop);
}

} // namespace uz::stages
