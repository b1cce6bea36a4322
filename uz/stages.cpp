#include "uz/stages.h"

#include "uz/suffixarray.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <queue>
#include <vector>

namespace uz::stages {

namespace {

constexpr int RunLead = 5;   // copies written before the count byte
constexpr int MaxRun = 255;  // a count is one byte

inline int32_t readInt32(const char *p)
{
    return qFromLittleEndian<qint32>(p);
}

inline void putInt32(char *p, int32_t value)
{
    qToLittleEndian<qint32>(value, p);
}

// An output buffer that grows as it is written, never past `limit`.
class Output
{
public:
    Output(QByteArray &buffer, qsizetype initial, qsizetype limit)
        : m_buffer(buffer), m_limit(limit < 0 ? std::numeric_limits<qsizetype>::max() : limit)
    {
        m_buffer.resize(std::min(initial, m_limit));
        m_data = m_buffer.data();
        m_size = m_buffer.size();
    }
    // Room for `count` more bytes; false when that would pass the limit.
    bool reserve(qsizetype count)
    {
        if (count <= m_size - m_used)
            return true;
        if (count > m_limit - m_used)
            return false;
        m_buffer.resize(std::min(std::max(m_used + count, m_size * 2), m_limit));
        m_data = m_buffer.data();
        m_size = m_buffer.size();
        return true;
    }
    char *end() { return m_data + m_used; }
    qsizetype room() const { return m_size - m_used; }
    void advance(qsizetype count) { m_used += count; }
    void finish() { m_buffer.truncate(m_used); }

private:
    QByteArray &m_buffer;
    qsizetype m_limit;
    char *m_data = nullptr;
    qsizetype m_size = 0;
    qsizetype m_used = 0;
};

} // namespace

// --- RLE ---

QByteArray rleEncode(QByteArrayView in)
{
    const auto *data = reinterpret_cast<const uint8_t *>(in.data());
    const qsizetype n = in.size();
    // Worst case: runs of exactly five, six bytes each.
    QByteArray out(n + n / RunLead + 1, Qt::Uninitialized);
    char *o = out.data();
    qsizetype i = 0;
    while (i < n) {
        const uint8_t b = data[i];
        int run = 1;
        while (i + run < n && run < MaxRun && data[i + run] == b)
            ++run;
        for (int k = std::min(run, RunLead); k > 0; --k)
            *o++ = char(b);
        if (run >= RunLead)
            *o++ = char(run);
        i += run;
    }
    out.truncate(o - out.data());
    return out;
}

bool rleDecode(QByteArrayView in, QByteArray &out, QString &error, qsizetype maxSize, bool *tooLarge)
{
    if (tooLarge)
        *tooLarge = false;
    const auto *data = reinterpret_cast<const uint8_t *>(in.data());
    const qsizetype n = in.size();
    Output sink(out, n + n / 4, maxSize);
    const auto full = [&] {
        if (tooLarge)
            *tooLarge = true;
        error = QStringLiteral("decodes to more than %1 bytes").arg(maxSize);
        return false;
    };
    // Equal bytes in a row so far; a byte after a count starts afresh.
    int count = 0;
    uint8_t previous = 0;
    qsizetype i = 0;
    while (i < n) {
        // Bytes copied as they are, up to the end of the room there is or
        // the fifth equal byte, whichever comes first.
        char *o = sink.end();
        const qsizetype stop = i + std::min(n - i, sink.room());
        while (i < stop) {
            const uint8_t b = data[i++];
            count = b == previous ? count + 1 : 1;
            previous = b;
            *o++ = char(b);
            if (count == RunLead)
                break;
        }
        sink.advance(o - sink.end());
        bool noRoom = false;
        if (count != RunLead) {
            if (i == n || sink.reserve(1))
                continue;
            // No room for the next byte; a broken count after it is the
            // error to report, as it comes first in the input.
            if (data[i] != previous || count + 1 != RunLead)
                return full();
            noRoom = true;
            ++i;
        }
        if (i == n) {
            error = QStringLiteral("RLE: the count byte is missing at the end");
            return false;
        }
        const int run = data[i++];
        if (run < RunLead) {
            error = QStringLiteral("RLE: count byte %1 is below %2").arg(run).arg(RunLead);
            return false;
        }
        count = 0;
        if (noRoom || !sink.reserve(run - RunLead))
            return full();
        std::memset(sink.end(), previous, size_t(run - RunLead));
        sink.advance(run - RunLead);
    }
    sink.finish();
    return true;
}

// --- BWT ---

// Suffixes are sorted with the end of the block above every byte. That is
// the ordinary order (end below every byte) of the complemented bytes,
// reversed: rank r is the ordinary suffix array's entry L - r.
QByteArray bwtEncode(QByteArrayView in)
{
    const qsizetype n = in.size();
    const qsizetype blocks = (n + BwtBlockSize - 1) / BwtBlockSize;
    QByteArray out(n + blocks * 13, Qt::Uninitialized);
    char *o = out.data();
    QByteArray complement;
    for (qsizetype start = 0; start < n; start += BwtBlockSize) {
        const int32_t length = int32_t(std::min<qsizetype>(BwtBlockSize, n - start));
        const char *block = in.data() + start;
        complement.resize(length);
        for (int32_t i = 0; i < length; ++i)
            complement[i] = char(~uint8_t(block[i]));
        const std::vector<int32_t> sa = suffixArray(complement);
        int32_t first = 0, last = 0;
        char *bytes = o + 12;
        for (int32_t r = 0; r <= length; ++r) {
            const int32_t p = sa[size_t(length - r)];
            bytes[r] = p == 0 ? block[0] : block[p - 1];
            if (p == 1)
                first = r;
            else if (p == 0)
                last = r;
        }
        putInt32(o, length);
        putInt32(o + 4, first);
        putInt32(o + 8, last);
        o += 12 + length + 1;
    }
    Q_ASSERT(o == out.data() + out.size());
    return out;
}

bool bwtDecode(QByteArrayView in, QByteArray &out, QString &error)
{
    const qsizetype n = in.size();
    // Blocks decode to fewer bytes than they take.
    out.resize(n);
    char *o = out.data();
    // Entry j: the row that follows row j in the text (upper bits) and that
    // row's byte, so that each step is one memory access.
    std::vector<uint32_t> next, twice;
    qsizetype pos = 0;
    while (pos < n) {
        if (n - pos < 12) {
            error = QStringLiteral("BWT: a block header is cut short (%1 of 12 bytes)").arg(n - pos);
            return false;
        }
        const int32_t length = readInt32(in.data() + pos);
        const int32_t first = readInt32(in.data() + pos + 4);
        const int32_t last = readInt32(in.data() + pos + 8);
        pos += 12;
        if (length < 0 || length > BwtBlockSize) {
            error = QStringLiteral("BWT: block length %1 is outside 0 .. %2").arg(length).arg(BwtBlockSize);
            return false;
        }
        if (first < 0 || first > length || last < 0 || last > length) {
            error = QStringLiteral("BWT: First %1 or Last %2 is outside 0 .. %3")
                        .arg(first).arg(last).arg(length);
            return false;
        }
        if (n - pos < qsizetype(length) + 1) {
            error = QStringLiteral("BWT: a block of %1 bytes needs %2 more, %3 are left")
                        .arg(length).arg(qsizetype(length) + 1).arg(n - pos);
            return false;
        }
        const auto *b = reinterpret_cast<const uint8_t *>(in.data() + pos);
        // Position `last` holds the end, which sorts after every byte. Four
        // counts per byte keep runs of one byte (most of them, after MTF)
        // from waiting on the previous increment.
        std::array<std::array<int32_t, 256>, 4> counts{};
        int32_t i = 0;
        for (; i + 4 <= length + 1; i += 4) {
            ++counts[0][b[i]];
            ++counts[1][b[i + 1]];
            ++counts[2][b[i + 2]];
            ++counts[3][b[i + 3]];
        }
        for (; i <= length; ++i)
            ++counts[0][b[i]];
        std::array<int32_t, 257> start{};
        int32_t sum = 0;
        for (size_t k = 0; k < 256; ++k) {
            start[k] = sum;
            sum += counts[0][k] + counts[1][k] + counts[2][k] + counts[3][k];
        }
        start[256] = sum - 1;
        // The end takes the last row: every byte value after b[last] starts one lower.
        for (size_t k = size_t(b[last]) + 1; k < 256; ++k)
            --start[k];
        if (next.size() < size_t(length) + 1)
            next.resize(size_t(length) + 1);
        for (i = 0; i < last; ++i)
            next[size_t(start[b[i]]++)] = uint32_t(i) << 8 | b[i];
        next[size_t(start[256])] = uint32_t(last) << 8 | b[last];
        for (i = last + 1; i <= length; ++i)
            next[size_t(start[b[i]]++)] = uint32_t(i) << 8 | b[i];
        // Each step of the walk waits for the one before, so it goes two
        // rows a step: `twice` holds the row two on and the byte of the row
        // between, while the byte of the row itself comes from the block in
        // parallel. Filling it takes independent reads, which overlap.
        if (twice.size() < size_t(length) + 1)
            twice.resize(size_t(length) + 1);
        for (i = 0; i <= length; ++i) {
            const uint32_t v = next[size_t(i)];
            twice[size_t(i)] = (next[v >> 8] & ~0xffu) | (v & 0xff);
        }
        uint32_t row = uint32_t(first);
        int32_t k = 0;
        for (; k + 2 <= length; k += 2) {
            const uint32_t v = twice[row];
            o[k] = char(b[row]);
            o[k + 1] = char(v);
            row = v >> 8;
        }
        if (k < length)
            o[k] = char(b[row]);
        o += length;
        pos += length + 1;
    }
    out.truncate(o - out.data());
    return true;
}

// --- MTF ---

// The list's first eight entries live in one 64-bit word (entry 0 in the
// lowest byte): after BWT most indices are small, and those moves then need
// neither memory nor a branch on the index.
class MtfList
{
public:
    MtfList()
    {
        for (int i = 0; i < 8; ++i)
            m_front |= uint64_t(i) << (8 * i);
        for (int i = 8; i < 256; ++i)
            m_rest[size_t(i - 8)] = uint8_t(i);
    }
    uint8_t moveToFront(unsigned k)
    {
        if (k < 8) {
            const uint64_t below = (uint64_t(1) << (8 * k)) - 1; // entries before k
            const uint64_t above = ~((below << 8) | 0xff);        // entries after k
            const uint8_t b = uint8_t(m_front >> (8 * k));
            m_front = b | (m_front & below) << 8 | (m_front & above);
            return b;
        }
        const uint8_t b = m_rest[k - 8];
        std::memmove(m_rest.data() + 1, m_rest.data(), k - 8);
        m_rest[0] = uint8_t(m_front >> 56);
        m_front = m_front << 8 | b;
        return b;
    }
    unsigned indexOf(uint8_t b) const
    {
        // Bytes of the front word equal to b become zero.
        const uint64_t x = m_front ^ (uint64_t(b) * 0x0101010101010101u);
        const uint64_t zero = (x - 0x0101010101010101u) & ~x & 0x8080808080808080u;
        if (zero)
            return unsigned(qCountTrailingZeroBits(zero)) / 8;
        return 8 + unsigned(static_cast<const uint8_t *>(std::memchr(m_rest.data(), b, 248)) - m_rest.data());
    }

private:
    uint64_t m_front = 0;
    std::array<uint8_t, 248> m_rest;
};

void mtfEncode(QByteArray &data)
{
    MtfList list;
    auto *p = reinterpret_cast<uint8_t *>(data.data());
    for (qsizetype i = 0, n = data.size(); i < n; ++i) {
        const unsigned k = list.indexOf(p[i]);
        list.moveToFront(k);
        p[i] = uint8_t(k);
    }
}

void mtfDecode(QByteArray &data)
{
    MtfList list;
    auto *p = reinterpret_cast<uint8_t *>(data.data());
    for (qsizetype i = 0, n = data.size(); i < n; ++i)
        p[i] = list.moveToFront(p[i]);
}

// --- Huffman ---

namespace {

// Bits go in from each byte's lowest bit up.
class BitWriter
{
public:
    explicit BitWriter(char *out) : m_out(out) {}
    void put(uint64_t bits, int count) // count <= 32
    {
        m_acc |= bits << m_count;
        m_count += count;
        while (m_count >= 8) {
            *m_out++ = char(m_acc);
            m_acc >>= 8;
            m_count -= 8;
        }
    }
    void putLong(uint64_t bits, int count) // count <= 64
    {
        if (count > 32) {
            put(bits & 0xffffffffu, 32);
            bits >>= 32;
            count -= 32;
        }
        put(bits, count);
    }
    char *finish()
    {
        if (m_count > 0)
            *m_out++ = char(m_acc);
        m_acc = 0;
        m_count = 0;
        return m_out;
    }

private:
    char *m_out;
    uint64_t m_acc = 0;
    int m_count = 0;
};

struct EncodeNode
{
    uint64_t weight = 0;
    int child[2] = {-1, -1};
    int symbol = 0;
};

} // namespace

QByteArray huffmanEncode(QByteArrayView in)
{
    const auto *data = reinterpret_cast<const uint8_t *>(in.data());
    const qsizetype n = in.size();
    std::array<uint64_t, 256> frequency{};
    for (qsizetype i = 0; i < n; ++i)
        ++frequency[data[i]];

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
    std::array<uint64_t, 256> code{};
    std::array<int, 256> length{};
    uint64_t treeBits = 0;
    struct Visit
    {
        int node;
        uint64_t path;
        int depth;
    };
    std::vector<Visit> stack{{root, 0, 0}};
    std::vector<int> preorder;
    while (!stack.empty()) {
        const Visit v = stack.back();
        stack.pop_back();
        preorder.push_back(v.node);
        const EncodeNode &node = nodes[size_t(v.node)];
        if (node.child[0] < 0) {
            treeBits += 9;
            code[size_t(node.symbol)] = v.path;
            length[size_t(node.symbol)] = v.depth;
        } else {
            treeBits += 1;
            // Depth is bounded by the Fibonacci growth of the weights: far
            // below 64 for anything that fits in memory.
            Q_ASSERT(v.depth < 64);
            stack.push_back({node.child[1], v.path | uint64_t(1) << v.depth, v.depth + 1});
            stack.push_back({node.child[0], v.path, v.depth + 1});
        }
    }
    uint64_t codeBits = 0;
    for (int s = 0; s < 256; ++s)
        codeBits += frequency[size_t(s)] * uint64_t(length[size_t(s)]);

    QByteArray out(4 + qsizetype((treeBits + codeBits + 7) / 8), Qt::Uninitialized);
    putInt32(out.data(), int32_t(n));
    BitWriter bits(out.data() + 4);
    for (const int id : preorder) {
        const EncodeNode &node = nodes[size_t(id)];
        if (node.child[0] < 0) {
            bits.put(0, 1);
            bits.put(uint64_t(node.symbol), 8);
        } else {
            bits.put(1, 1);
        }
    }
    for (qsizetype i = 0; i < n; ++i)
        bits.putLong(code[data[i]], length[data[i]]);
    [[maybe_unused]] char *end = bits.finish();
    Q_ASSERT(end == out.data() + out.size());
    return out;
}

namespace {

struct DecodeNode
{
    int16_t child[2] = {-1, -1}; // -1: a leaf
    uint8_t symbol = 0;
};

constexpr int TableBits = 12;

} // namespace

bool huffmanDecode(QByteArrayView in, QByteArray &out, QString &error, qsizetype maxSize,
                   bool *tooLarge)
{
    if (in.size() < 4) {
        error = QStringLiteral("Huffman: the symbol count is cut short");
        return false;
    }
    const int32_t total = readInt32(in.data());
    if (total < 0) {
        error = QStringLiteral("Huffman: the symbol count %1 is negative").arg(total);
        return false;
    }
    if (maxSize >= 0 && total > maxSize) {
        error = QStringLiteral("Huffman: %1 symbols, more than the %2 expected").arg(total).arg(maxSize);
        if (tooLarge)
            *tooLarge = true;
        return false;
    }
    const auto *data = reinterpret_cast<const uint8_t *>(in.data() + 4);
    const qsizetype bytes = in.size() - 4;
    const uint64_t bitCount = uint64_t(bytes) * 8;
    uint64_t pos = 0;
    const auto bit = [&](uint64_t at) { return (data[at >> 3] >> (at & 7)) & 1; };
    const auto ended = [&] {
        error = QStringLiteral("Huffman: the data ends before its %1 symbols").arg(total);
        return false;
    };

    // The tree, in pre-order. It ends as soon as it has one leaf more than
    // inner nodes, so refusing the 256th inner node as it is read (a tree of
    // 257 leaves or more, a symbol twice) bounds it at 511 nodes and 255
    // levels, however many bits claim to be inner nodes.
    std::vector<DecodeNode> nodes;
    nodes.reserve(HuffmanMaxLeaves + HuffmanMaxInnerNodes + 1);
    std::vector<std::pair<int, int>> open; // inner node, children read so far
    open.reserve(HuffmanMaxInnerNodes);
    int inner = 0;
    do {
        if (pos >= bitCount) {
            error = QStringLiteral("Huffman: the code tree is cut short");
            return false;
        }
        const int id = int(nodes.size());
        nodes.emplace_back();
        if (bit(pos++)) {
            if (++inner > HuffmanMaxInnerNodes) {
                error = QStringLiteral("Huffman: the code tree has more than %1 inner nodes")
                            .arg(HuffmanMaxInnerNodes);
                return false;
            }
            open.push_back({id, 0});
        } else {
            if (bitCount - pos < 8) {
                error = QStringLiteral("Huffman: the code tree is cut short");
                return false;
            }
            uint8_t symbol = 0;
            for (int k = 0; k < 8; ++k)
                symbol |= uint8_t(bit(pos++) << k);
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
    int root = 0;
    if (nodes[0].child[0] < 0) {
        nodes.push_back({{0, 0}, 0});
        root = int(nodes.size()) - 1;
    }

    // Every code takes at least a bit.
    if (uint64_t(total) > bitCount - pos)
        return ended();

    // Codes of up to TableBits bits decode in one look-up: entry = length << 8
    // | symbol; deeper ones continue from the node reached after TableBits
    // bits: entry = 0x10000 | node.
    std::vector<uint32_t> table(size_t(1) << TableBits, 0);
    struct Visit
    {
        int node;
        uint32_t path;
        int depth;
    };
    std::vector<Visit> stack{{root, 0, 0}};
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

    // Runs of codes that fit in TableBits bits together, up to four of them:
    // after MTF most codes are a bit or two long. Entry: the symbols in the
    // low 32 bits, their count from bit 32, their bits from bit 40; count 0
    // when the first code alone is longer.
    constexpr uint32_t mask = (1u << TableBits) - 1;
    std::vector<uint64_t> runs(size_t(1) << TableBits);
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

    out.resize(total);
    auto *o = reinterpret_cast<uint8_t *>(out.data());
    int32_t t = 0;
    // A code longer than TableBits bits at pos, whose bits `word` starts
    // with: on from the node its first TableBits bits reach. False when the
    // data ends first.
    const auto longCode = [&](uint64_t word) {
        int node = int(table[word & mask] & 0xffff);
        pos += TableBits;
        while (nodes[size_t(node)].child[0] >= 0) {
            if (pos >= bitCount)
                return false;
            node = nodes[size_t(node)].child[bit(pos++)];
        }
        o[t++] = nodes[size_t(node)].symbol;
        return true;
    };
    // Fastest: while eight whole bytes can be read at pos and four more
    // symbols are wanted, two runs come from one read (at least 57 bits).
    while (total - t >= 8 && (pos >> 3) + 8 <= uint64_t(bytes)) {
        uint64_t word = qFromLittleEndian<quint64>(data + (pos >> 3)) >> (pos & 7);
        uint64_t run = runs[word & mask];
        if (uint32_t(run >> 32) == 0) {
            if (!longCode(word))
                return ended();
            continue;
        }
        qToUnaligned(uint32_t(run), o + t); // the bytes past the run are written again later
        t += int32_t((run >> 32) & 0xff);
        pos += run >> 40;
        word >>= run >> 40;
        run = runs[word & mask];
        if (uint32_t(run >> 32) == 0)
            continue;
        qToUnaligned(uint32_t(run), o + t);
        t += int32_t((run >> 32) & 0xff);
        pos += run >> 40;
    }
    // Fast: while eight whole bytes can be read at pos, up to four short
    // codes (48 bits) come from one read, all within the data.
    while (t < total && (pos >> 3) + 8 <= uint64_t(bytes)) {
        uint64_t word = qFromLittleEndian<quint64>(data + (pos >> 3)) >> (pos & 7);
        int k = 0;
        for (; k < 4 && t < total; ++k) {
            const uint32_t entry = table[word & ((1u << TableBits) - 1)];
            if (entry >= 0x10000)
                break;
            o[t++] = uint8_t(entry);
            word >>= entry >> 8;
            pos += entry >> 8;
        }
        if (k < 4 && t < total && !longCode(word))
            return ended();
    }
    // The last few bytes: bit by bit.
    for (; t < total; ++t) {
        int node = root;
        do {
            if (pos >= bitCount)
                return ended();
            node = nodes[size_t(node)].child[bit(pos++)];
        } while (nodes[size_t(node)].child[0] >= 0);
        o[t] = nodes[size_t(node)].symbol;
    }
    return true;
}

} // namespace uz::stages
