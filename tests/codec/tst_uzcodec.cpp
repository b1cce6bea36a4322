// The .uz codec on its own: round trips through both signatures, the byte
// layout of the header, the reader's refusals, the suffix order the writer
// relies on, and verification of a .uz against its package.
#include "codec/samplepackage.h"
#include "files/uzfile.h"
#include "support/filesupport.h"
#include "uz/bwt.h"
#include "uz/huffman.h"
#include "uz/mtf.h"
#include "uz/parallel.h"
#include "uz/rle.h"
#include "uz/stageinput.h"
#include "uz/suffixarray.h"
#include "uz/uzcodec.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <thread>
#include <tuple>

using uz::Signature;
using uzfile::Proof;
namespace stages = uz::stages;

Q_DECLARE_METATYPE(uz::Signature)
Q_DECLARE_METATYPE(uzfile::Proof::Outcome)

namespace {

using testsupport::randomBytes;
using testsupport::runsOfFive;
const auto runFree = testsupport::runFreeBytes;

QByteArray int32le(qint32 v)
{
    QByteArray b(4, Qt::Uninitialized);
    qToLittleEndian(v, b.data());
    return b;
}

// Signature 1234 and the name "x": what comes before the Huffman stage.
QByteArray head(qint32 signature = 1234)
{
    return int32le(signature) + QByteArray("\x02x\0", 3);
}

// A file whose stages after Huffman (and MTF) hold `bwtStage`.
QByteArray withBwtStage(const QByteArray &bwtStage, Signature signature = Signature::S1234)
{
    QByteArray stage = bwtStage;
    stages::mtfEncode(stage);
    if (signature == Signature::S5678)
        stage = stages::rleEncode(stage);
    return head(qint32(signature)) + stages::huffmanEncode(stage);
}

QByteArray bwtBlock(qint32 length, qint32 first, qint32 last, qsizetype bytes)
{
    return int32le(length) + int32le(first) + int32le(last) + QByteArray(bytes, 'a');
}

// The block order the format asks for, the slow way: the end of the block
// sorts above every byte.
QByteArray naiveBwt(const QByteArray &block, qint32 &first, qint32 &last)
{
    const qsizetype n = block.size();
    std::vector<qsizetype> order(size_t(n) + 1);
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        while (a < n && b < n && block[a] == block[b])
            ++a, ++b;
        if (a == n || b == n)
            return b == n && a != n;
        return uchar(block[a]) < uchar(block[b]);
    });
    QByteArray out;
    for (qsizetype r = 0; r <= n; ++r) {
        const qsizetype p = order[size_t(r)];
        out.append(p == 0 ? (n ? block[0] : '\0') : block[p - 1]);
        if (p == 1)
            first = qint32(r);
        if (p == 0)
            last = qint32(r);
    }
    return out;
}

bool write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// '0' and '1' characters as bits, each byte filled from its lowest bit up.
QByteArray packBits(const QByteArray &bits)
{
    QByteArray out((bits.size() + 7) / 8, '\0');
    for (qsizetype i = 0; i < bits.size(); ++i)
        if (bits[i] == '1')
            out[i / 8] = char(out[i / 8] | (1 << (i % 8)));
    return out;
}

// A leaf of a code tree: bit 0, then its symbol from the lowest bit up.
QByteArray leafBits(int symbol)
{
    QByteArray bits("0");
    for (int k = 0; k < 8; ++k)
        bits += (symbol >> k) & 1 ? '1' : '0';
    return bits;
}

// A code tree of `inner` inner nodes in a chain, each with a leaf on its 0
// side and the last with two: symbol i (mod 256) has the code of i ones and
// a zero, the last one `inner` ones.
QByteArray chainTree(int inner)
{
    QByteArray bits;
    for (int i = 0; i < inner; ++i)
        bits += '1' + leafBits(i % 256);
    return bits + leafBits(inner % 256);
}

// A complete tree of `levels` levels: its leaves hold 0, 1, 2, ... from
// left to right, so a symbol's code is its `levels` lowest bits, highest
// first.
QByteArray fullTree(int levels, int &next)
{
    if (levels == 0)
        return leafBits(next++);
    const QByteArray zero = fullTree(levels - 1, next);
    return '1' + zero + fullTree(levels - 1, next);
}

// The file of the fault: signature, name, Total (16 bytes), then `size`
// bytes of 0xFF, which read as a code tree of inner nodes without end.
QByteArray allInnerTree(qsizetype size, qint32 total = 1)
{
    return int32le(1234) + QByteArray("\x07" "Core.u\0", 8) + int32le(total) + QByteArray(size, '\xff');
}

// The file the stages make of `package` one after the other, each over the
// whole of the one before: what the encoder's pieces must add up to.
QByteArray staged(const QByteArray &package, Signature signature)
{
    QByteArray stage = stages::bwtEncode(stages::rleEncode(package));
    stages::mtfEncode(stage);
    if (signature == Signature::S5678)
        stage = stages::rleEncode(stage);
    return int32le(qint32(signature)) + QByteArray("\x0c" "DM-Test.unr\0", 13) + stages::huffmanEncode(stage);
}

// Helpers on or off for as long as it lives.
struct Helpers
{
    explicit Helpers(bool allowed) { uz::parallel::setHelpersAllowed(allowed); }
    ~Helpers() { uz::parallel::setHelpersAllowed(true); }
};

// The size of Core.u in the game's patch 469d.
constexpr qsizetype CoreSize = 67362;

// A .uz as a source without a file: `head`, then zeros up to `size` bytes,
// none of them held. It counts the bytes it is asked for; reading past
// `failAt` bytes (when >= 0) fails, and it may keep its size to itself.
class PaddedSource : public uz::Source
{
public:
    PaddedSource(const QByteArray &head, qint64 size, bool tellsSize = true, qint64 failAt = -1)
        : m_head(head)
        , m_size(size)
        , m_tellsSize(tellsSize)
        , m_failAt(failAt)
    {
    }
    qsizetype read(char *into, qsizetype max) override
    {
        if (m_failAt >= 0 && m_read >= m_failAt)
            return -1;
        qint64 count = std::min<qint64>(max, m_size - m_read);
        if (m_failAt >= 0)
            count = std::min(count, m_failAt - m_read);
        const qint64 fromHead = std::clamp<qint64>(m_head.size() - m_read, 0, count);
        std::memcpy(into, m_head.constData() + m_read, size_t(fromHead));
        std::memset(into + fromHead, 0, size_t(count - fromHead));
        m_read += count;
        return qsizetype(count);
    }
    qint64 size() const override { return m_tellsSize ? m_size : -1; }
    uz::Failure failure() const override { return {uz::Failure::Io, QStringLiteral("the disk went away")}; }
    qint64 bytesRead() const { return m_read; }

private:
    QByteArray m_head;
    qint64 m_size;
    bool m_tellsSize;
    qint64 m_failAt;
    qint64 m_read = 0;
};

// A package whose Huffman stage's last code ends a byte: no bit of the
// file's last byte is padding.
QByteArray endingOnAByte(Signature signature)
{
    for (int n = 1;; ++n) {
        const QByteArray package = randomBytes(200 + n, quint32(n), 4);
        QByteArray stage = stages::bwtEncode(stages::rleEncode(package));
        stages::mtfEncode(stage);
        if (signature == Signature::S5678)
            stage = stages::rleEncode(stage);
        stages::Frequencies counts{};
        stages::countSymbols(reinterpret_cast<const uint8_t *>(stage.constData()), stage.size(), counts);
        const stages::HuffmanCode code(counts);
        if ((code.treeBits() + code.codeBits(counts)) % 8 == 0)
            return package;
    }
}

// A 5678 file whose inner RLE makes a BWT stage of `stageSize` bytes, over
// 250 times the file's size: blocks of text in two letters that decode
// well, and then a block header no writer makes.
QByteArray innerRleBomb(qsizetype stageSize)
{
    QByteArray stage = stages::bwtEncode(QByteArray("ab").repeated(stageSize / 2)) + bwtBlock(-1, 0, 0, 8);
    stages::mtfEncode(stage);
    return head(5678) + stages::huffmanEncode(stages::rleEncode(stage));
}

} // namespace

// decodeInPieces() with every piece kept, checked on the way: none empty
// and none over a megabyte.
uz::Content decodeKeepingPieces(const QByteArray &file, qsizetype maxSize, QByteArray &pieces, bool &piecesFit)
{
    pieces.clear();
    piecesFit = true;
    return uz::decodeInPieces(
        file,
        [&](QByteArrayView piece) {
            piecesFit = piecesFit && !piece.isEmpty() && piece.size() <= uz::stages::PieceSize;
            pieces += piece;
            return true;
        },
        maxSize);
}

class TestUzCodec : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void encoderPieces_data();
    void encoderPieces();
    void encodeProgress_data();
    void encodeProgress();
    void stops_data();
    void stops();
    void mtfMatchesPortable_data();
    void mtfMatchesPortable();
    void mtfDecodeInWindows_data();
    void mtfDecodeInWindows();
    void sharedCores();
    void blocks_data();
    void blocks();
    void storedName_data();
    void storedName();
    void storedNameOfSystem_data();
    void storedNameOfSystem();
    void readsNames_data();
    void readsNames();
    void refuses_data();
    void refuses();
    void huffmanStage_data();
    void huffmanStage();
    void huffmanTree_data();
    void huffmanTree();
    void sizeLimit();
    void decodeLimits_data();
    void decodeLimits();
    void decodeInPiecesStops();
    void windows_data();
    void windows();
    void refusedWhereItGoesWrong_data();
    void refusedWhereItGoesWrong();
    void trailingBytes_data();
    void trailingBytes();
    void readsWhatTheDataTakes_data();
    void readsWhatTheDataTakes();
    void largeFiles_data();
    void largeFiles();
    void lastStagesInParts_data();
    void lastStagesInParts();
    void boundsHold_data();
    void boundsHold();
    void rleRuns_data();
    void rleRuns();
    void rleLimit_data();
    void rleLimit();
    void loneLeafTree();
    void suffixArray_data();
    void suffixArray();
    void sortersAgree_data();
    void sortersAgree();
    void bwtOrder_data();
    void bwtOrder();
    void verify_data();
    void verify();
    void verifyOnThreads();
    void writeFile();
};

void TestUzCodec::roundTrip_data()
{
    QTest::addColumn<QByteArray>("package");
    QTest::addColumn<Signature>("signature");

    const QList<QPair<const char *, QByteArray>> packages = {
        {"empty", QByteArray()},
        {"one byte", QByteArray("A")},
        {"one zero byte", QByteArray(1, '\0')},
        {"run of 4", QByteArray(4, 'q')},
        {"run of 5", QByteArray(5, 'q')},
        {"run of 6", QByteArray(6, 'q')},
        {"run of 255", QByteArray(255, 'q')},
        {"run of 256", QByteArray(256, 'q')},
        {"run of 1000", QByteArray(1000, 'q')},
        {"leading zeros", QByteArray(7, '\0') + "abc" + QByteArray(300, '\0')},
        {"runs of 5 back to back", QByteArray(5, 'a') + QByteArray(5, 'b') + QByteArray(5, 'a')},
        {"a byte 5 after a run", QByteArray(7, 'z') + "\x05\x05\x05\x05\x05\x05"},
        {"all byte values", [] {
             QByteArray b;
             for (int i = 0; i < 256; ++i)
                 b.append(char(i));
             return b;
         }()},
        {"block of exactly 256 KiB", runFree(0x40000)},
        {"256 KiB and one byte", runFree(0x40001)},
        {"random data", randomBytes(700 * 1024, 7)},
        {"two-letter text", randomBytes(100000, 8, 2)},
        {"a real-looking package", testsupport::samplePackage(1500 * 1024)},
    };
    for (const auto &[name, bytes] : packages) {
        QTest::addRow("%s, 1234", name) << bytes << Signature::S1234;
        QTest::addRow("%s, 5678", name) << bytes << Signature::S5678;
    }
}

void TestUzCodec::roundTrip()
{
    QFETCH(QByteArray, package);
    QFETCH(Signature, signature);

    const QByteArray file = uz::encode(package, QStringLiteral("DM-Test.unr"), signature);
    QCOMPARE(qFromLittleEndian<qint32>(file.constData()), qint32(signature));
    const uz::Content content = uz::decode(file);
    QVERIFY2(content.ok(), qPrintable(content.failure.message));
    QCOMPARE(content.signature, signature);
    QCOMPARE(content.storedName, QStringLiteral("DM-Test.unr"));
    QCOMPARE(content.package.size(), package.size());
    QVERIFY(content.package == package);
    QCOMPARE(content.packageSize, package.size());

    // The same handed over in pieces, the package never held.
    QByteArray pieces;
    bool piecesFit = true;
    const uz::Content inPieces = decodeKeepingPieces(file, -1, pieces, piecesFit);
    QVERIFY2(inPieces.ok(), qPrintable(inPieces.failure.message));
    QVERIFY(inPieces.package.isEmpty());
    QCOMPARE(inPieces.packageSize, package.size());
    QVERIFY(pieces == package);
    QVERIFY(piecesFit);
}

// The encoder codes blocks apart, on whatever threads there are, and takes
// the package in pieces of any size: the file must be the stages' own.
void TestUzCodec::encoderPieces_data()
{
    QTest::addColumn<QByteArray>("package");
    QTest::addColumn<Signature>("signature");
    QTest::addColumn<qsizetype>("piece");
    QTest::addColumn<bool>("helpers");

    const QList<QPair<const char *, QByteArray>> packages = {
        {"empty", QByteArray()},
        {"one byte", QByteArray("A")},
        {"runs across pieces", QByteArray(1000, 'q') + QByteArray(255, 'r') + QByteArray(256, 'r') + "s"},
        {"runs of five, two blocks", runsOfFive(300000)},
        {"random data, three blocks", randomBytes(700 * 1024, 7)},
        {"a real-looking package, five blocks", testsupport::samplePackage(1200 * 1024, 3)},
    };
    for (const auto &[name, bytes] : packages) {
        for (const Signature signature : {Signature::S1234, Signature::S5678}) {
            const int sig = int(signature);
            QTest::addRow("%s, %d, whole, alone", name, sig) << bytes << signature << qsizetype(-1) << false;
            QTest::addRow("%s, %d, whole, helped", name, sig) << bytes << signature << qsizetype(-1) << true;
            QTest::addRow("%s, %d, pieces of 64 KiB", name, sig) << bytes << signature << qsizetype(65536)
                                                                 << true;
            // Runs cut between pieces; rleRuns goes through every offset.
            if (bytes.size() < 400000)
                QTest::addRow("%s, %d, pieces of 7", name, sig) << bytes << signature << qsizetype(7) << true;
        }
    }
}

void TestUzCodec::encoderPieces()
{
    QFETCH(QByteArray, package);
    QFETCH(Signature, signature);
    QFETCH(qsizetype, piece);
    QFETCH(bool, helpers);

    const Helpers allowed(helpers);
    uz::EncodeOptions options;
    options.signature = signature;
    uz::Encoder encoder(options, package.size());
    const qsizetype step = piece < 0 ? std::max<qsizetype>(package.size(), 1) : piece;
    for (qsizetype at = 0; at < package.size(); at += step)
        QVERIFY(encoder.add(QByteArrayView(package).sliced(at, std::min(step, package.size() - at))));
    QCOMPARE(encoder.packageSize(), package.size());
    const QByteArray file = encoder.finish(QStringLiteral("DM-Test.unr"));
    QVERIFY(file == staged(package, signature));
}

// An encode tells how far it is as its blocks are sorted and moved, rising,
// and the whole package only once the file is made; nothing after a stop.
void TestUzCodec::encodeProgress_data()
{
    QTest::addColumn<QByteArray>("package");
    QTest::addColumn<Signature>("signature");
    QTest::addColumn<bool>("helpers");
    QTest::addColumn<int>("stopAt"); // the call that requests a stop; 0: none
    QTest::addColumn<int>("calls");  // how many there are alone; -1: not fixed (helpers)

    // Bytes without runs go through the first stage as they are: four blocks.
    const QByteArray fourBlocks = testsupport::runFreeBytes(3 * 0x40000 + 1000);
    // Alone: once a block as it is sorted, once as it goes through MTF, and the end.
    QTest::newRow("one block") << QByteArray("package") << Signature::S1234 << false << 0 << 3;
    QTest::newRow("four blocks, 1234") << fourBlocks << Signature::S1234 << false << 0 << 9;
    QTest::newRow("four blocks, 5678") << fourBlocks << Signature::S5678 << false << 0 << 9;
    QTest::newRow("four blocks, helped") << fourBlocks << Signature::S1234 << true << 0 << -1;
    QTest::newRow("stopped after the first block") << fourBlocks << Signature::S1234 << false << 1 << 1;
    QTest::newRow("stopped after the third block") << fourBlocks << Signature::S5678 << false << 3 << 3;
    QTest::newRow("stopped in MTF") << fourBlocks << Signature::S1234 << false << 6 << 6;
}

void TestUzCodec::encodeProgress()
{
    QFETCH(QByteArray, package);
    QFETCH(Signature, signature);
    QFETCH(bool, helpers);
    QFETCH(int, stopAt);
    QFETCH(int, calls);

    const Helpers allowed(helpers);
    std::stop_source stop;
    std::vector<qint64> told;
    const std::thread::id caller = std::this_thread::get_id();
    bool onCaller = true;
    uz::EncodeOptions options;
    options.signature = signature;
    options.stop = stop.get_token();
    options.progress = [&](qint64 done) {
        told.push_back(done);
        onCaller = onCaller && std::this_thread::get_id() == caller;
        if (int(told.size()) == stopAt)
            stop.request_stop();
    };
    uz::Encoder encoder(options, package.size());
    QVERIFY(encoder.add(package));
    const QByteArray file = encoder.finish(QStringLiteral("x"));

    QVERIFY(onCaller);
    if (calls >= 0)
        QCOMPARE(int(told.size()), calls);
    QVERIFY(!told.empty());
    QVERIFY(std::is_sorted(told.begin(), told.end()));
    QVERIFY(told.front() >= 0);
    if (stopAt > 0) {
        QVERIFY(file.isEmpty());
        QVERIFY(told.back() < package.size());
        return;
    }
    QVERIFY(file == uz::encode(package, QStringLiteral("x"), signature));
    QCOMPARE(told.back(), qint64(package.size()));
    // Only the finished file is the whole package.
    QVERIFY(std::count(told.begin(), told.end(), qint64(package.size())) == 1);
}

// Told to stop, an encode makes nothing and a decode or a verification
// says it stopped, whatever the stage.
void TestUzCodec::stops_data()
{
    QTest::addColumn<Signature>("signature");
    QTest::addColumn<bool>("helpers");

    QTest::newRow("1234, alone") << Signature::S1234 << false;
    QTest::newRow("1234, helped") << Signature::S1234 << true;
    QTest::newRow("5678, alone") << Signature::S5678 << false;
    QTest::newRow("5678, helped") << Signature::S5678 << true;
}

void TestUzCodec::stops()
{
    QFETCH(Signature, signature);
    QFETCH(bool, helpers);

    const Helpers allowed(helpers);
    const QByteArray package = testsupport::samplePackage(1200 * 1024, 4);
    std::stop_source stop;
    stop.request_stop();
    uz::EncodeOptions options;
    options.signature = signature;
    options.stop = stop.get_token();
    uz::Encoder encoder(options);
    QVERIFY(encoder.add(package));
    QVERIFY(encoder.finish(QStringLiteral("x")).isEmpty());

    const QByteArray file = uz::encode(package, QStringLiteral("x"), signature);
    const uz::Content stopped = uz::decode(file, package.size(), stop.get_token());
    QCOMPARE(stopped.failure.kind, uz::Failure::Stopped);
    QVERIFY(!stopped.ok());
    QVERIFY(stopped.package.isEmpty());

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x"));
    QVERIFY(write(path, package));
    QVERIFY(write(path + ".uz", file));
    QCOMPARE(uzfile::verify(path + ".uz", path, stop.get_token()).outcome, Proof::Stopped);
    QCOMPARE(uzfile::verify(path + ".uz", path).outcome, Proof::Matches);
}

// The fast list against the plain one, from lists of every kind: the
// indices, the bytes back, and the list each leaves.
void TestUzCodec::mtfMatchesPortable_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("start"); // 0: 0 .. 255; 1: 255 .. 0; 2: shuffled

    const QByteArray bwtLike = [] {
        QByteArray b = stages::bwtEncode(stages::rleEncode(testsupport::samplePackage(300000, 6)));
        return b;
    }();
    QTest::newRow("after BWT") << bwtLike << 0;
    QTest::newRow("after BWT, from a shuffled list") << bwtLike << 2;
    QTest::newRow("random bytes") << randomBytes(100000, 11) << 0;
    QTest::newRow("random bytes, from 255 down") << randomBytes(100000, 12) << 1;
    QTest::newRow("the list's last entries") << QByteArray("\xff\xfe\xf0\xef\x10\x0f\x0f\xff", 8) << 0;
    QByteArray cycle;
    for (int i = 0; i < 4096; ++i)
        cycle.append(char(255 - i % 256));
    QTest::newRow("every byte, the deepest each time") << cycle << 0;
}

void TestUzCodec::mtfMatchesPortable()
{
    QFETCH(QByteArray, data);
    QFETCH(int, start);

    std::array<uint8_t, 256> list;
    std::iota(list.begin(), list.end(), uint8_t(0));
    if (start == 1)
        std::reverse(list.begin(), list.end());
    if (start == 2)
        std::shuffle(list.begin(), list.end(), std::mt19937(5));

    QByteArray fast = data, plain = data;
    stages::MtfList fastList(list);
    std::array<uint8_t, 256> plainList = list;
    fastList.encode(reinterpret_cast<uint8_t *>(fast.data()), fast.size());
    stages::portable::mtfEncode(plainList, reinterpret_cast<uint8_t *>(plain.data()), plain.size());
    QVERIFY(fast == plain);
    QVERIFY(fastList.order() == plainList);
    // What the encoder works out for the next piece without coding.
    QVERIFY(stages::mtfListAfter(list, stages::mtfRecent(reinterpret_cast<const uint8_t *>(data.constData()),
                                                         data.size()))
            == plainList);

    stages::MtfList back(list);
    back.decode(reinterpret_cast<uint8_t *>(fast.data()), fast.size());
    plainList = list;
    stages::portable::mtfDecode(plainList, reinterpret_cast<uint8_t *>(plain.data()), plain.size());
    QVERIFY(fast == data);
    QVERIFY(plain == data);
    QVERIFY(back.order() == plainList);
}

// Decoded a megabyte at a time on several threads, each piece put right by
// the list the pieces before it leave; a stream a window at a time, each
// from the list the one before left, whatever the windows' sizes.
void TestUzCodec::mtfDecodeInWindows_data()
{
    QTest::addColumn<qsizetype>("window");

    QTest::newRow("whole") << qsizetype(0);
    QTest::newRow("windows of 777 bytes") << qsizetype(777);
    QTest::newRow("a piece and a byte: the byte alone in the second") << stages::PieceSize + 1;
    QTest::newRow("two and a half pieces") << 5 * stages::PieceSize / 2;
}

void TestUzCodec::mtfDecodeInWindows()
{
    QFETCH(qsizetype, window);

    static const QByteArray original = stages::bwtEncode(stages::rleEncode(testsupport::samplePackage(3500 * 1024, 8)));
    QByteArray data = original;
    stages::mtfEncode(data);
    QByteArray inWindows = data;
    if (window == 0) {
        QVERIFY(stages::mtfDecode(inWindows, std::stop_token()));
    } else {
        std::array<uint8_t, 256> list = stages::MtfList().order();
        for (qsizetype at = 0; at < inWindows.size(); at += window) {
            QVERIFY(stages::mtfDecode(reinterpret_cast<uint8_t *>(inWindows.data()) + at,
                                      std::min(window, inWindows.size() - at), list, std::stop_token()));
        }
        stages::MtfList plain;
        QByteArray copy = data;
        plain.decode(reinterpret_cast<uint8_t *>(copy.data()), copy.size());
        QVERIFY(list == plain.order());
    }
    QVERIFY(inWindows == original);
    stages::mtfDecode(data);
    QVERIFY(data == original);
}

// Items run once each whatever the threads; an item's exception reaches the
// caller; a stop leaves the rest; and the cores counted busy come back.
void TestUzCodec::sharedCores()
{
    namespace parallel = uz::parallel;
    const int before = parallel::busyCores();
    std::vector<std::atomic<int>> runs(5000);
    std::atomic<int> highestParticipant{0};
    parallel::forEach(int(runs.size()), [&](int item, int participant) {
        ++runs[size_t(item)];
        int seen = highestParticipant.load();
        while (participant > seen && !highestParticipant.compare_exchange_weak(seen, participant)) {
        }
    });
    for (const std::atomic<int> &r : runs)
        QCOMPARE(r.load(), 1);
    QVERIFY(highestParticipant.load() < parallel::cores());
    QCOMPARE(parallel::busyCores(), before);

    bool thrown = false;
    try {
        parallel::forEach(100, [](int item, int) {
            if (item == 37)
                throw std::bad_alloc();
        });
    } catch (const std::bad_alloc &) {
        thrown = true;
    }
    QVERIFY(thrown);
    QCOMPARE(parallel::busyCores(), before);

    std::stop_source stop;
    std::atomic<int> ran{0};
    parallel::forEach(1000, [&](int, int) {
        if (++ran == 10)
            stop.request_stop();
    }, stop.get_token());
    QVERIFY(ran.load() < 1000);

    // With every core claimed no helper joins in.
    std::vector<std::unique_ptr<parallel::CoreClaim>> claims;
    std::vector<std::thread> holders;
    std::atomic<int> claimed{0};
    std::atomic<bool> release{false};
    for (int k = 0; k < parallel::cores(); ++k) {
        holders.emplace_back([&] {
            const parallel::CoreClaim claim;
            ++claimed;
            while (!release)
                std::this_thread::yield();
        });
    }
    while (claimed.load() < parallel::cores())
        std::this_thread::yield();
    QCOMPARE(parallel::idleCores(), 0);
    std::atomic<int> participants{0};
    parallel::forEach(200, [&](int, int participant) {
        if (participant > 0)
            ++participants;
    });
    release = true;
    for (std::thread &t : holders)
        t.join();
    QCOMPARE(participants.load(), 0);
    QCOMPARE(parallel::busyCores(), before);
}

// BWT blocks are cut after 0x40000 bytes of the first RLE's output.
void TestUzCodec::blocks_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QList<qint32>>("lengths");

    QTest::newRow("nothing, no block") << QByteArray() << QList<qint32>{};
    QTest::newRow("one byte") << QByteArray("x") << QList<qint32>{1};
    QTest::newRow("exactly 256 KiB") << runFree(0x40000) << QList<qint32>{0x40000};
    QTest::newRow("256 KiB and one byte") << runFree(0x40001) << QList<qint32>{0x40000, 1};
    QTest::newRow("three blocks") << runFree(0x90000) << QList<qint32>{0x40000, 0x40000, 0x10000};
}

void TestUzCodec::blocks()
{
    QFETCH(QByteArray, input);
    QFETCH(QList<qint32>, lengths);

    const QByteArray stage = stages::bwtEncode(input);
    QList<qint32> found;
    for (qsizetype pos = 0; pos + 12 <= stage.size();) {
        const qint32 length = qFromLittleEndian<qint32>(stage.constData() + pos);
        found.append(length);
        pos += 12 + length + 1;
    }
    QCOMPARE(found, lengths);
    QByteArray back;
    uz::Failure failure;
    QVERIFY2(stages::bwtDecode(stage, back, failure), qPrintable(failure.message));
    QVERIFY(back == input);
}

void TestUzCodec::storedName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("stored"); // the bytes after the signature, before the body

    QTest::newRow("plain") << "Core.u" << QByteArray("\x07" "Core.u\0", 8);
    QTest::newRow("blanks") << "My Map.unr" << QByteArray("\x0b" "My Map.unr\0", 12);
    QTest::newRow("non-ASCII letter, UTF-16")
        << QString::fromUtf8("é.u") << QByteArray("\x84\xe9\0.\0u\0\0\0", 9);
    QTest::newRow("blanks and letters beyond Latin-1")
        << QString::fromUtf8("Cœur é.u") << QByteArray("\x89" "C\0\x53\x01u\0r\0 \0\xe9\0.\0u\0\0\0", 19);
    QTest::newRow("empty") << "" << QByteArray(1, '\0');
    const QString long100(99, QLatin1Char('n'));
    QTest::newRow("100 characters: two-byte length")
        << long100 << QByteArray("\x64\x01", 2) + long100.toLatin1() + '\0';
}

void TestUzCodec::storedName()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, stored);

    const QByteArray file = uz::encode("package", name);
    QCOMPARE(file.mid(4, stored.size()), stored);
    const uz::Content content = uz::decode(file);
    QVERIFY2(content.ok(), qPrintable(content.failure.message));
    QCOMPARE(content.storedName, name);
    QCOMPARE(content.package, QByteArray("package"));
}

// What the game's own compressor on this system would store, so that its
// decompressor writes the same name back.
void TestUzCodec::storedNameOfSystem_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("stored");

    QTest::newRow("ASCII") << "DM-Deck16][.unr" << "DM-Deck16][.unr";
    QTest::newRow("blanks") << "My Map.unr" << "My Map.unr";
#ifdef Q_OS_WIN
    QTest::newRow("non-ASCII letters, as they are") << QString::fromUtf8("Mäp é.unr") << QString::fromUtf8("Mäp é.unr");
#else
    QTest::newRow("non-ASCII letters, each UTF-8 byte a character")
        << QString::fromUtf8("Mäp é.unr") << QString::fromLatin1("M\xc3\xa4p \xc3\xa9.unr");
    // Bytes 0x80 to 0x9F are the code page's own characters, as the game's
    // compressor stores them: "ß" is C3 9F, "€" E2 82 AC, "ƒ" C6 92.
    QTest::newRow("bytes below 0xA0, the code page's characters")
        << QString::fromUtf8("ß€ƒ.u") << QString::fromUtf16(u"\u00c3\u0178\u00e2\u201a\u00ac\u00c6\u2019.u");
    QTest::newRow("a byte the code page leaves out stands for itself")
        << QString::fromUtf8("Á.u") << QString::fromUtf16(u"\u00c3\u0081.u");
#endif
}

void TestUzCodec::storedNameOfSystem()
{
    QFETCH(QString, name);
    QFETCH(QString, stored);

    QCOMPARE(uz::storedNameOf(name), stored);
    const uz::Content content = uz::decode(uz::encode("p", uz::storedNameOf(name)));
    QCOMPARE(content.storedName, stored);
}

// Names as other writers store them.
void TestUzCodec::readsNames_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("name");

    QTest::newRow("8-bit text is Latin-1") << QByteArray("\x04\xe9t\xe9\0", 5) << QString::fromUtf8("été");
    QTest::newRow("UTF-16 of UTF-8 bytes, as the Linux compressor stores them")
        << QByteArray("\x84\xc3\0\xa9\0.\0\0\0", 9) << QString::fromUtf8("Ã©.");
    QTest::newRow("no closing NUL") << QByteArray("\x02xy", 3) << "xy";
    QTest::newRow("five-byte length of 0") << QByteArray("\x40\x80\x80\x80\x00", 5) << "";
}

void TestUzCodec::readsNames()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, name);

    const QByteArray body = uz::encode("abc", QString()).mid(5);
    const uz::Content content = uz::decode(int32le(1234) + stored + body);
    QVERIFY2(content.ok(), qPrintable(content.failure.message));
    QCOMPARE(content.storedName, name);
    QCOMPARE(content.package, QByteArray("abc"));
}

void TestUzCodec::refuses_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("error"); // a part of the reader's error

    const QByteArray valid = uz::encode(testsupport::samplePackage(3000), QStringLiteral("x"));
    const QByteArray valid5678 = uz::encode(testsupport::samplePackage(3000), "x", Signature::S5678);

    QTest::newRow("empty file") << QByteArray() << "shorter than a signature";
    QTest::newRow("shorter than the signature") << QByteArray("\xd2\x04\0", 3) << "shorter than a signature";
    QTest::newRow("unknown signature") << int32le(1235) + valid.mid(4) << "unknown signature 1235";
    QTest::newRow("zlib data") << qCompress(QByteArray(100, 'a')) << "unknown signature";
    QTest::newRow("signature only") << int32le(1234) << "ends inside the stored name's length";
    QTest::newRow("compact index over 5 bytes")
        << int32le(1234) + QByteArray("\x40\x80\x80\x80\x80\x01", 6) << "more than 5 bytes";
    QTest::newRow("name running past the end") << int32le(1234) + QByteArray("\x0a" "abc", 4)
                                               << "runs past the end";
    QTest::newRow("UTF-16 name running past the end")
        << int32le(1234) + QByteArray("\x83\x61\0\x62\0\0", 6) << "runs past the end";
    QTest::newRow("huge name length") << int32le(1234) + QByteArray("\x7f\xff\xff\xff\x0f", 5)
                                      << "runs past the end";
    QTest::newRow("a name of 40000 characters, longer than a file name")
        << int32le(1234) + QByteArray("\x40\xf1\x04", 3) + QByteArray(40000, 'n') + valid.mid(7)
        << "the stored name (40000 characters) is longer than a file name can be";

    QTest::newRow("no Huffman count") << head() + QByteArray("\x05\0", 2) << "symbol count is cut short";
    QTest::newRow("negative Huffman count") << head() + int32le(-1) + "\0\0" << "is negative";
    QTest::newRow("Huffman count beyond the bits")
        << valid.left(7) + int32le(0x7fffffff) + valid.mid(11) << "ends before its 2147483647 symbols";
    QTest::newRow("Huffman data ends early") << valid.left(valid.size() - 20) << "ends before its";
    QTest::newRow("Huffman data ends early, 5678") << valid5678.left(valid5678.size() - 20) << "ends before its";
    QTest::newRow("code tree cut short") << head() + int32le(3) + QByteArray(4, '\xff') << "tree is cut short";
    QTest::newRow("code tree cut inside a symbol") << head() + int32le(3) + QByteArray(1, '\x02')
                                                   << "tree is cut short";
    // 300 leaves: a chain of inner nodes, each with a leaf on its 0 side. Its
    // 256th inner node comes before its 257th leaf.
    QTest::newRow("code tree with more than 256 leaves")
        << head() + int32le(1) + packBits(chainTree(299) + QByteArray(64, '0')) << "more than 255 inner nodes";
    QTest::newRow("code tree of inner nodes only") << head() + int32le(1) + QByteArray(64 << 10, '\xff')
                                                   << "more than 255 inner nodes";

    QTest::newRow("BWT header cut short") << withBwtStage(QByteArray(11, '\0')) << "header is cut short";
    QTest::newRow("BWT length below 0") << withBwtStage(bwtBlock(-1, 0, 0, 8)) << "block length -1";
    QTest::newRow("BWT length over the block size")
        << withBwtStage(bwtBlock(0x40001, 0, 0, 8)) << "block length 262145";
    QTest::newRow("BWT length over the bytes left") << withBwtStage(bwtBlock(100, 0, 1, 100))
                                                    << "needs 101 more, 100 are left";
    QTest::newRow("BWT First over L") << withBwtStage(bwtBlock(4, 5, 0, 5)) << "First 5 or Last 0";
    QTest::newRow("BWT First below 0") << withBwtStage(bwtBlock(4, -1, 0, 5)) << "First -1";
    QTest::newRow("BWT Last over L") << withBwtStage(bwtBlock(4, 0, 5, 5)) << "Last 5";
    QTest::newRow("BWT Last below 0") << withBwtStage(bwtBlock(4, 0, -7, 5)) << "Last -7";
    QTest::newRow("BWT bad second block")
        << withBwtStage(stages::bwtEncode("hello") + bwtBlock(3, 0, 4, 4)) << "Last 4";
    QTest::newRow("BWT errors in 5678 too")
        << withBwtStage(bwtBlock(4, 0, 5, 5), Signature::S5678) << "Last 5";

    QTest::newRow("RLE count missing at the end")
        << withBwtStage(stages::bwtEncode("abcccc" "c")) << "count byte is missing";
    QTest::newRow("RLE count below 5")
        << withBwtStage(stages::bwtEncode(QByteArray("ccccc\x04", 6))) << "count byte 4 is below 5";
    QTest::newRow("RLE count 0") << withBwtStage(stages::bwtEncode(QByteArray("\0\0\0\0\0\0", 6)))
                                 << "count byte 0 is below 5";
    // The second RLE of 5678, right after Huffman.
    QTest::newRow("5678: RLE count missing at the end")
        << head(5678) + stages::huffmanEncode("xxxxx") << "count byte is missing";
    QTest::newRow("5678: RLE count below 5")
        << head(5678) + stages::huffmanEncode("xxxxx\x02") << "count byte 2 is below 5";
}

void TestUzCodec::refuses()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, error);

    const uz::Content content = uz::decode(file);
    QVERIFY(!content.ok());
    QVERIFY2(content.failure.message.contains(error), qPrintable(content.failure.message));
    QVERIFY(content.package.isEmpty());
    QVERIFY(content.failure.kind != uz::Failure::TooLarge);
}

// Code lengths from 1 to far over the decoder's 12-bit look-up.
void TestUzCodec::huffmanStage_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("longestCode");

    QTest::newRow("nothing") << QByteArray() << 0;
    QTest::newRow("one symbol") << QByteArray(100, 'a') << 1;
    QTest::newRow("two symbols") << QByteArray("abababba") << 1;
    QTest::newRow("all 256 alike") << [] {
        QByteArray b;
        for (int i = 0; i < 256 * 4; ++i)
            b.append(char(i));
        return b;
    }() << 8;
    // Fibonacci frequencies make the deepest tree: symbol i occurs fib(i) times.
    QByteArray skewed;
    for (int i = 0, a = 1, b = 1; i < 24; ++i, b = a + b, a = b - a)
        skewed += QByteArray(a, char('A' + i));
    QByteArray rareLast = skewed;
    std::reverse(rareLast.begin(), rareLast.end());
    QTest::newRow("codes of 23 bits, the longest at the end") << rareLast << 23;
    std::shuffle(skewed.begin(), skewed.end(), std::mt19937(4));
    QTest::newRow("codes of 23 bits, shuffled") << skewed << 23;
}

void TestUzCodec::huffmanStage()
{
    QFETCH(QByteArray, data);
    QFETCH(int, longestCode);

    const QByteArray stage = stages::huffmanEncode(data);
    QByteArray out;
    uz::Failure failure;
    QVERIFY2(stages::huffmanDecode(stage, out, failure), qPrintable(failure.message));
    QVERIFY(out == data);
    // A tree with n leaves and codes of at most d bits: read back the depth.
    int depth = 0, longest = 0;
    qsizetype bit = 32;
    const auto next = [&] { return (uchar(stage[bit / 8]) >> (bit % 8)) & 1; };
    std::vector<int> open;
    do {
        if (next()) {
            ++bit;
            open.push_back(0);
            ++depth;
            continue;
        }
        bit += 9;
        longest = std::max(longest, depth);
        while (!open.empty() && ++open.back() == 2) {
            open.pop_back();
            --depth;
        }
    } while (!open.empty());
    QCOMPARE(longest, longestCode);
}

// Code trees at and just past the reader's limits: 255 inner nodes (as many
// as a tree of 256 leaves has) decode, the 256th is refused as it is read.
void TestUzCodec::huffmanTree_data()
{
    QTest::addColumn<QByteArray>("stage");
    QTest::addColumn<QByteArray>("out");  // when decoded
    QTest::addColumn<QString>("error");   // otherwise

    QTest::newRow("255 inner nodes in a chain, codes of 1 to 255 bits")
        << int32le(4) + packBits(chainTree(255) + "0" + QByteArray(254, '1') + "0" + QByteArray(255, '1')
                                 + QByteArray(100, '1') + "0")
        << QByteArray("\x00\xfe\xff\x64", 4) << "";
    QTest::newRow("256 inner nodes in a chain")
        << int32le(1) + packBits(chainTree(256) + "0") << QByteArray() << "more than 255 inner nodes";

    QByteArray all, allCodes;
    for (int s = 0; s < 256; ++s) {
        all += char(s);
        for (int k = 7; k >= 0; --k)
            allCodes += (s >> k) & 1 ? '1' : '0';
    }
    int next = 0;
    const QByteArray full = fullTree(8, next);
    QTest::newRow("a full tree of 8 levels: 255 inner nodes, 256 leaves")
        << int32le(256) + packBits(full + allCodes) << all << "";
    // Its last leaf (symbol 255) made an inner node with two leaves.
    QTest::newRow("a full tree of 8 levels, a leaf split in two")
        << int32le(1) + packBits(full.left(full.size() - 9) + "1" + leafBits(255) + leafBits(0) + "0")
        << QByteArray() << "more than 255 inner nodes";

    QTest::newRow("255 inner nodes, then the data ends")
        << int32le(1) + packBits(QByteArray(255, '1')) << QByteArray() << "tree is cut short";
    QTest::newRow("256 inner nodes, then the data ends")
        << int32le(1) + packBits(QByteArray(256, '1')) << QByteArray() << "more than 255 inner nodes";
}

void TestUzCodec::huffmanTree()
{
    QFETCH(QByteArray, stage);
    QFETCH(QByteArray, out);
    QFETCH(QString, error);

    QByteArray decoded;
    uz::Failure why;
    const bool ok = stages::huffmanDecode(stage, decoded, why);
    QVERIFY2(ok == error.isEmpty(), qPrintable(why.message));
    if (ok)
        QCOMPARE(decoded, out);
    else
        QVERIFY2(why.message.contains(error), qPrintable(why.message));
}

void TestUzCodec::sizeLimit()
{
    const QByteArray package = testsupport::samplePackage(300000);
    const QByteArray file = uz::encode(package, QStringLiteral("x"));
    uz::Content content = uz::decode(file, package.size());
    QVERIFY(content.ok());
    QCOMPARE(content.package, package);
    content = uz::decode(file, package.size() - 1);
    QVERIFY(!content.ok());
    QCOMPARE(content.failure.kind, uz::Failure::TooLarge);
    QVERIFY(content.package.isEmpty());
}

// decode() and decodeFile() with the size of the package they are to give:
// a file, a Huffman count or a stage past what a package of that size makes
// stops with `tooLarge` before it is read or held; one at the bound goes on.
void TestUzCodec::decodeLimits_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<qint64>("maxSize");
    QTest::addColumn<QByteArray>("package"); // when decoded
    QTest::addColumn<QString>("error");      // otherwise
    QTest::addColumn<bool>("tooLarge");

    const QByteArray fault = allInnerTree(4500000);
    QTest::newRow("all-inner tree of 4.5 MB, for a package the size of Core.u")
        << fault << qint64(CoreSize) << QByteArray()
        << QStringLiteral("at %1 bytes it is larger than a .uz of a package of %2 bytes can be")
               .arg(fault.size()).arg(CoreSize)
        << true;
    const qsizetype emptyLimit = qsizetype(uz::maxFileSize(0));
    QTest::newRow("all-inner tree as large as a .uz of an empty package can be")
        << allInnerTree(emptyLimit - 16, 0) << qint64(0) << QByteArray() << "more than 255 inner nodes" << false;
    QTest::newRow("all-inner tree a byte larger")
        << allInnerTree(emptyLimit - 15, 0) << qint64(0) << QByteArray() << "larger than a .uz" << true;

    // Runs of five take the first RLE, and so the count, to its bound.
    const QByteArray runs = runsOfFive(50000);
    const QByteArray runsFile = uz::encode(runs, "x");
    QTest::newRow("1234: Huffman count at its bound") << runsFile << qint64(runs.size()) << runs << "" << false;
    QTest::newRow("1234: Huffman count past the bound of a package a byte smaller")
        << runsFile << qint64(runs.size() - 1) << QByteArray() << "symbols, more than the" << true;

    // 5678: a second RLE stream that makes as many bytes as the BWT stage
    // holds at most, from as many symbols as it can take: groups of five
    // bytes and a count of 5, and the rest plain. Its bytes are no BWT
    // stage, which is the next thing refused.
    const qint64 packageSize = 50000;
    const qint64 total = uz::maxHuffmanTotal(packageSize, Signature::S5678);
    QByteArray second = QByteArray("aaaaa\x05", 6).repeated(total / 6) + QByteArray("bcdef").left(total % 6);
    QCOMPARE(second.size(), total);
    QTest::newRow("5678: Huffman count and second RLE at their bounds")
        << head(5678) + stages::huffmanEncode(second) << packageSize << QByteArray() << "BWT:" << false;
    QTest::newRow("5678: Huffman count one past its bound")
        << head(5678) + stages::huffmanEncode(second + "g") << packageSize << QByteArray()
        << "symbols, more than the" << true;
    second[5] = '\x06';
    QTest::newRow("5678: second RLE one byte past its bound")
        << head(5678) + stages::huffmanEncode(second) << packageSize << QByteArray() << "decodes to more than"
        << true;
}

void TestUzCodec::decodeLimits()
{
    QFETCH(QByteArray, file);
    QFETCH(qint64, maxSize);
    QFETCH(QByteArray, package);
    QFETCH(QString, error);
    QFETCH(bool, tooLarge);

    QTemporaryDir dir;
    const QString path = dir.filePath("x.uz");
    QVERIFY(write(path, file));
    for (const bool fromFile : {false, true}) {
        const uz::Content content = fromFile ? uzfile::decodeFile(path, maxSize) : uz::decode(file, maxSize);
        QVERIFY2(content.ok() == error.isEmpty(), qPrintable(content.failure.message));
        QVERIFY2(content.failure.message.contains(error), qPrintable(content.failure.message));
        QCOMPARE(content.failure.kind == uz::Failure::TooLarge, tooLarge);
        QCOMPARE(content.package, package);
    }
    QByteArray pieces;
    bool piecesFit = true;
    const uz::Content inPieces = decodeKeepingPieces(file, maxSize, pieces, piecesFit);
    QVERIFY2(inPieces.failure.message.contains(error) && inPieces.ok() == error.isEmpty(), qPrintable(inPieces.failure.message));
    QCOMPARE(inPieces.failure.kind == uz::Failure::TooLarge, tooLarge);
    if (inPieces.ok())
        QCOMPARE(pieces, package);
}

// The last two stages a few blocks at a time decode as they do one after
// the other: whatever state the RLE is in where a batch ends (a run under
// way, its count byte next, the output full), the same bytes, the same
// error and the same point where the size limit stops them.
void TestUzCodec::lastStagesInParts_data()
{
    QTest::addColumn<QByteArray>("package");
    QTest::addColumn<bool>("isStream"); // `package` is the first RLE's stream itself, maybe broken
    QTest::addColumn<int>("batchBlocks");
    QTest::addColumn<qsizetype>("limit"); // -1: none; else a part of the package's size, in 1/8

    QByteArray mixed;
    for (int run = 1; mixed.size() < 3000000; run = run % 300 + 1)
        mixed += QByteArray(run, char('a' + run % 3));
    // Streams whose fifth equal byte ends the first block: its count byte,
    // good or broken, opens the second, or is missing.
    QByteArray fifthAtEdge = testsupport::runFreeBytes(stages::BwtBlockSize - 6);
    fifthAtEdge += char(fifthAtEdge.back() == 'b' ? 'c' : 'b');
    fifthAtEdge += QByteArray(5, 'a');
    const QByteArray tail = testsupport::runFreeBytes(1000);
    const QList<std::tuple<const char *, QByteArray, bool>> packages = {
        {"runs of five", runsOfFive(3000000), false},
        {"runs of every length", mixed, false},
        {"a real-looking package", testsupport::samplePackage(2500000, 4), false},
        {"a count byte opening a block", fifthAtEdge + '\x09' + tail, true},
        {"a count byte below five opening a block", fifthAtEdge + '\x03' + tail, true},
        {"the count byte missing at a block's end", fifthAtEdge, true},
    };
    for (const auto &[name, bytes, isStream] : packages) {
        for (const int batch : {1, 3}) {
            for (const qsizetype limit : {qsizetype(-1), qsizetype(8), qsizetype(7), qsizetype(3)})
                QTest::addRow("%s, %d blocks at a time, limit %lld/8", name, batch, qlonglong(limit))
                    << bytes << isStream << batch << limit;
        }
    }
}

void TestUzCodec::lastStagesInParts()
{
    QFETCH(QByteArray, package);
    QFETCH(bool, isStream);
    QFETCH(int, batchBlocks);
    QFETCH(qsizetype, limit);
    const qsizetype maxSize = limit < 0 ? -1 : limit == 8 ? package.size() : package.size() * limit / 8 + 1;
    const QByteArray stage = stages::bwtEncode(isStream ? package : stages::rleEncode(package));

    QByteArray blocks;
    QByteArray whole;
    uz::Failure wholeFailure;
    QVERIFY(stages::bwtDecode(stage, blocks, wholeFailure));
    const bool wholeOk = stages::rleDecode(blocks, whole, wholeFailure, maxSize);

    QByteArray parts;
    uz::Failure partsFailure;
    const bool partsOk = stages::bwtRleDecode(
        stage,
        [&](QByteArrayView piece) {
            parts += piece;
            return true;
        },
        partsFailure, maxSize, {}, batchBlocks);
    QCOMPARE(partsOk, wholeOk);
    QCOMPARE(partsFailure.message, wholeFailure.message);
    QCOMPARE(partsFailure.kind, wholeFailure.kind);
    if (wholeOk)
        QVERIFY(parts == whole && (isStream || whole == package));
}

// A writer that takes no more stops the decode, as a stop does.
void TestUzCodec::decodeInPiecesStops()
{
    const QByteArray package = testsupport::samplePackage(3 << 20, 3);
    const QByteArray file = uz::encode(package, QStringLiteral("DM-Test.unr"));
    int pieces = 0;
    const uz::Content content = uz::decodeInPieces(file, [&](QByteArrayView) { return ++pieces < 2; });
    QVERIFY(!content.ok());
    QCOMPARE(content.failure.kind, uz::Failure::Stopped);
    QCOMPARE(pieces, 2);
}

// The stages go on a window at a time: windows of any size, cutting a
// block, the inner RLE's runs or the MTF stage's pieces anywhere, decode
// the package byte for byte, kept or in pieces, on idle cores too.
void TestUzCodec::windows_data()
{
    QTest::addColumn<QByteArray>("package");
    QTest::addColumn<Signature>("signature");
    QTest::addColumn<qsizetype>("window");
    QTest::addColumn<bool>("helpers");

    const QList<QPair<const char *, QByteArray>> packages = {
        {"empty", QByteArray()},
        {"256 KiB and one byte", runFree(0x40001)},
        {"runs of five, two blocks", runsOfFive(300000)},
        {"a real-looking package, five blocks", testsupport::samplePackage(1200 * 1024, 3)},
    };
    const qsizetype block = stages::BwtBlockSize + 13;
    const QList<QPair<const char *, qsizetype>> windows = {
        {"1 byte", 1},
        {"7 bytes", 7},
        {"a block's bytes but one", block - 1},
        {"a block's bytes", block},
        {"a block's bytes and one", block + 1},
        {"a piece and a byte", stages::PieceSize + 1},
    };
    for (const auto &[name, bytes] : packages) {
        for (const auto &[windowName, window] : windows) {
            // A byte at a time through a megabyte takes a while.
            if (window < 8 && bytes.size() > 300000)
                continue;
            for (const Signature signature : {Signature::S1234, Signature::S5678}) {
                QTest::addRow("%s, windows of %s, %d", name, windowName, int(signature))
                    << bytes << signature << window << false;
            }
        }
    }
    // Windows of several pieces, whose MTF stage idle cores share.
    const QByteArray large = testsupport::samplePackage(5 << 20, 6);
    for (const Signature signature : {Signature::S1234, Signature::S5678}) {
        QTest::addRow("a 5 MB package, windows of two pieces and a byte, helped, %d", int(signature))
            << large << signature << 2 * stages::PieceSize + 1 << true;
    }
}

void TestUzCodec::windows()
{
    QFETCH(QByteArray, package);
    QFETCH(Signature, signature);
    QFETCH(qsizetype, window);
    QFETCH(bool, helpers);

    const Helpers allowed(helpers);
    const QByteArray file = uz::encode(package, QStringLiteral("DM-Test.unr"), signature);
    stages::ViewSource whole(file);
    const uz::Content content = stages::decodeInWindows(whole, nullptr, window);
    QVERIFY2(content.ok(), qPrintable(content.failure.message));
    QVERIFY(content.package == package);

    QByteArray pieces;
    const uz::PackageWriter keep = [&](QByteArrayView piece) {
        pieces += piece;
        return piece.size() <= stages::PieceSize;
    };
    stages::ViewSource again(file);
    const uz::Content inPieces = stages::decodeInWindows(again, &keep, window);
    QVERIFY2(inPieces.ok(), qPrintable(inPieces.failure.message));
    QCOMPARE(inPieces.packageSize, package.size());
    QVERIFY(pieces == package);
}

// A stream is refused where it first goes wrong, also when that is windows
// after its start: with the failure of the stage that goes wrong, whether
// the package is kept or handed over (a refusal of the BWT stage is not
// taken for a writer's stop on its way through the inner RLE of 5678).
void TestUzCodec::refusedWhereItGoesWrong_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("error");

    const QByteArray bomb = innerRleBomb(40 << 20);
    QVERIFY(bomb.size() * 250 < (40 << 20));
    QTest::newRow("5678: 40 MB from a 145 KB file's inner RLE, then a BWT header no writer makes")
        << bomb << "BWT: block length -1 is outside";
    const QByteArray blocks = stages::bwtEncode(stages::rleEncode(testsupport::samplePackage(6 << 20, 2)));
    for (const Signature signature : {Signature::S1234, Signature::S5678}) {
        const int sig = int(signature);
        QTest::addRow("%d: 6 MB of blocks, then a header no writer makes", sig)
            << withBwtStage(blocks + bwtBlock(4, 0, 5, 5), signature) << "First 0 or Last 5";
        QTest::addRow("%d: 6 MB of blocks, the last cut short", sig)
            << withBwtStage(blocks.chopped(1000), signature) << "more, 218491 are left";
        QTest::addRow("%d: 6 MB of blocks, then a count byte below five", sig)
            << withBwtStage(blocks + stages::bwtEncode(QByteArray("zzzzz\x02", 6)), signature)
            << "count byte 2 is below 5";
        const QByteArray file = uz::encode(testsupport::samplePackage(6 << 20, 2), "x", signature);
        QTest::addRow("%d: 6 MB, cut short in its last window", sig) << file.chopped(100) << "ends before its";
    }
}

void TestUzCodec::refusedWhereItGoesWrong()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, error);

    const uz::Content content = uz::decode(file);
    QCOMPARE(content.failure.kind, uz::Failure::Damaged);
    QVERIFY2(content.failure.message.contains(error), qPrintable(content.failure.message));
    QVERIFY(content.package.isEmpty());
    QByteArray pieces;
    bool piecesFit = true;
    const uz::Content inPieces = decodeKeepingPieces(file, -1, pieces, piecesFit);
    QCOMPARE(inPieces.failure.kind, uz::Failure::Damaged);
    QCOMPARE(inPieces.failure.message, content.failure.message);
}

// Nothing legitimately follows the Huffman stage's last byte: a file with
// more is refused by every reader, and kept from passing as up to date.
void TestUzCodec::trailingBytes_data()
{
    QTest::addColumn<QByteArray>("package");
    QTest::addColumn<Signature>("signature");
    QTest::addColumn<QByteArray>("after");

    const QByteArray map = testsupport::samplePackage(3000);
    for (const Signature signature : {Signature::S1234, Signature::S5678}) {
        const int sig = int(signature);
        QTest::addRow("%d, a zero byte", sig) << map << signature << QByteArray(1, '\0');
        QTest::addRow("%d, 1000 bytes", sig) << map << signature << randomBytes(1000, 5);
        QTest::addRow("%d, its last code ending a byte, a zero byte", sig)
            << endingOnAByte(signature) << signature << QByteArray(1, '\0');
        QTest::addRow("%d, an empty package, a byte", sig) << QByteArray() << signature << QByteArray("\x01");
    }
    QTest::newRow("1234, a package of several windows, 3 bytes")
        << testsupport::samplePackage(6 << 20, 7) << Signature::S1234 << QByteArray("abc");
}

void TestUzCodec::trailingBytes()
{
    QFETCH(QByteArray, package);
    QFETCH(Signature, signature);
    QFETCH(QByteArray, after);

    const QByteArray valid = uz::encode(package, QStringLiteral("p.u"), signature);
    QVERIFY(uz::decode(valid).ok());
    const QByteArray file = valid + after;
    const QString error = QStringLiteral("%1 bytes follow the end of the data").arg(after.size());

    QTemporaryDir dir;
    const QString packagePath = dir.filePath(QStringLiteral("p.u"));
    QVERIFY(write(packagePath, package));
    QVERIFY(write(packagePath + ".uz", file));
    QByteArray pieces;
    bool piecesFit = true;
    for (const uz::Content &content :
         {uz::decode(file), uz::decode(file, package.size()), decodeKeepingPieces(file, -1, pieces, piecesFit),
          uzfile::decodeFile(packagePath + ".uz")}) {
        QCOMPARE(content.failure.kind, uz::Failure::Damaged);
        QCOMPARE(content.failure.message, error);
        QVERIFY(content.package.isEmpty());
    }
    const Proof v = uzfile::verify(packagePath + ".uz", packagePath);
    QCOMPARE(v.outcome, Proof::Corrupt);
    QCOMPARE(v.reason, error);
}

// A .uz is read as far as its data goes and no further, from a source
// that holds gigabytes (of zeros after its first bytes): a refusal costs
// what tells it; the bytes after the data, a piece.
void TestUzCodec::readsWhatTheDataTakes_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("tellsSize");
    QTest::addColumn<qint64>("failAt");
    QTest::addColumn<int>("kind"); // uz::Failure::Kind
    QTest::addColumn<QString>("error");
    QTest::addColumn<qint64>("mostRead");

    constexpr qint64 GB = qint64(1) << 30;
    const qint64 piece = stages::Input::Capacity;
    QTest::newRow("2 GB of zeros") << QByteArray() << 2 * GB << true << qint64(-1) << int(uz::Failure::NotUz)
                                   << "not a .uz file: unknown signature 0" << qint64(4);
    for (const Signature signature : {Signature::S1234, Signature::S5678}) {
        const QByteArray valid = uz::encode(testsupport::samplePackage(300000), "x", signature);
        QTest::addRow("a %d .uz, then zeros to 3 GB", int(signature))
            << valid << 3 * GB << true << qint64(-1) << int(uz::Failure::Damaged)
            << QStringLiteral("%1 bytes follow the end of the data").arg(3 * GB - valid.size()) << valid.size() + piece;
    }
    const QByteArray valid = uz::encode(testsupport::samplePackage(300000), "x");
    QTest::newRow("a .uz, then zeros, the size untold")
        << valid << valid.size() + 10 << false << qint64(-1) << int(uz::Failure::Damaged)
        << "more bytes follow the end of the data" << valid.size() + 10;
    // A compact index of 2^30 characters.
    QTest::newRow("a name of a billion characters, in 2 GB")
        << int32le(1234) + QByteArray("\x40\x80\x80\x80\x08", 5) << 2 * GB << true << qint64(-1)
        << int(uz::Failure::Damaged) << "is longer than a file name can be" << qint64(9);
    const QByteArray large = uz::encode(testsupport::samplePackage(3 << 20), "x");
    QVERIFY(large.size() > piece + 100000);
    QTest::newRow("a read that fails inside the Huffman stage")
        << large << qint64(large.size()) << true << piece + 100000 << int(uz::Failure::Io) << "the disk went away"
        << piece + 100000;
}

void TestUzCodec::readsWhatTheDataTakes()
{
    QFETCH(QByteArray, head);
    QFETCH(qint64, size);
    QFETCH(bool, tellsSize);
    QFETCH(qint64, failAt);
    QFETCH(int, kind);
    QFETCH(QString, error);
    QFETCH(qint64, mostRead);

    for (const bool inPieces : {false, true}) {
        PaddedSource source(head, size, tellsSize, failAt);
        const uz::Content content = inPieces ? uz::decodeInPieces(source, [](QByteArrayView) { return true; })
                                             : uz::decode(source);
        QCOMPARE(int(content.failure.kind), kind);
        QVERIFY2(content.failure.message.contains(error), qPrintable(content.failure.message));
        QVERIFY(content.package.isEmpty());
        QVERIFY2(source.bytesRead() <= mostRead, qPrintable(QString::number(source.bytesRead())));
    }
}

// Files of gigabytes on disk, as a file system that keeps holes makes them
// at once: refused by what their first bytes or the end of their data
// tell, the rest never read. For the up-to-date check, a .uz padded within
// what one of its package may take.
void TestUzCodec::largeFiles_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("packageSize"); // a package of zeros beside it for verify(); -1: decodeFile()
    QTest::addColumn<QString>("error");

    constexpr qint64 MB = qint64(1) << 20;
    QTest::newRow("2.5 GB of zeros") << QByteArray() << 2560 * MB << qint64(-1) << "unknown signature 0";
    const QByteArray small = uz::encode(testsupport::samplePackage(300000), "x", Signature::S5678);
    QTest::newRow("a .uz, then zeros to 3 GB")
        << small << 3072 * MB << qint64(-1)
        << QStringLiteral("%1 bytes follow the end of the data").arg(3072 * MB - small.size());
    const qint64 packageSize = 10 * MB;
    const QByteArray zeros = uz::encode(QByteArray(packageSize, '\0'), "x", Signature::S5678);
    QVERIFY(uz::maxFileSize(packageSize) > 450 * MB);
    QTest::newRow("a .uz of 10 MB of zeros, then zeros to 450 MB, beside its package")
        << zeros << 450 * MB << packageSize
        << QStringLiteral("%1 bytes follow the end of the data").arg(450 * MB - zeros.size());
}

void TestUzCodec::largeFiles()
{
    QFETCH(QByteArray, head);
    QFETCH(qint64, size);
    QFETCH(qint64, packageSize);
    QFETCH(QString, error);

    QTemporaryDir dir;
    const QString packagePath = dir.filePath(QStringLiteral("p.u"));
    QString why;
    if (!testsupport::writeSparseFile(packagePath + ".uz", head, size, &why))
        QSKIP(qPrintable(why));
    if (packageSize < 0) {
        const uz::Content content = uzfile::decodeFile(packagePath + ".uz");
        QVERIFY(!content.ok());
        QCOMPARE(content.failure.message.contains(error), true);
        return;
    }
    QVERIFY2(testsupport::writeSparseFile(packagePath, {}, packageSize, &why), qPrintable(why));
    const Proof v = uzfile::verify(packagePath + ".uz", packagePath);
    QCOMPARE(v.outcome, Proof::Corrupt);
    QCOMPARE(v.reason, error);
    QCOMPARE(v.uzSize, size);
}

// What the writer makes stays within the bounds the reader holds it to, the
// worst case of the first RLE exactly at its bound.
void TestUzCodec::boundsHold_data()
{
    QTest::addColumn<QByteArray>("package");
    QTest::addColumn<Signature>("signature");
    QTest::addColumn<bool>("atBound"); // the Huffman count reaches its bound

    // Runs of five whose first RLE passes a block's end by two bytes.
    const qsizetype overBlock = (stages::BwtBlockSize + 2) / 6 * 5;
    const QList<std::tuple<const char *, QByteArray, bool>> packages = {
        {"empty", QByteArray(), true},
        {"one byte", QByteArray("a"), true},
        {"runs of five", runsOfFive(50000), true},
        {"runs of five, their first RLE just over a block", runsOfFive(overBlock), true},
        {"runs of five, six blocks", runsOfFive(1100000), true},
        {"random bytes", randomBytes(200000, 11), false},
        {"a real-looking package", testsupport::samplePackage(300000, 6), false},
    };
    for (const auto &[name, bytes, atBound] : packages) {
        QTest::addRow("%s, 1234", name) << bytes << Signature::S1234 << atBound;
        QTest::addRow("%s, 5678", name) << bytes << Signature::S5678 << (atBound && bytes.isEmpty());
    }
}

void TestUzCodec::boundsHold()
{
    QFETCH(QByteArray, package);
    QFETCH(Signature, signature);
    QFETCH(bool, atBound);

    const QByteArray file = uz::encode(package, "x", signature);
    const qint64 total = qFromLittleEndian<qint32>(file.constData() + 7);
    const qint64 bound = uz::maxHuffmanTotal(package.size(), signature);
    QVERIFY2(total <= bound, qPrintable(QStringLiteral("%1 symbols, bound %2").arg(total).arg(bound)));
    QCOMPARE(total == bound, atBound);
    QVERIFY(file.size() <= uz::maxFileSize(package.size()));
    const uz::Content content = uz::decode(file, package.size());
    QVERIFY2(content.ok(), qPrintable(content.failure.message));
    QVERIFY(content.package == package);
}

// The RLE stage at its size limit: a run or a byte that passes it stops with
// `tooLarge`, one that reaches it exactly does not, and a broken count byte is
// reported as such even where the output is already full.
// The first RLE writes each run of one byte, cut after 255, as it is when
// shorter than five, else as five and a count: what the game's writer
// writes. The encoder finds runs a word at a time and takes the package in
// pieces: against the byte-by-byte rule, runs of every length at every
// offset from a word's start and from the end.
void TestUzCodec::rleRuns_data()
{
    QTest::addColumn<QByteArray>("input");

    for (const int run : {2, 4, 5, 6, 9, 254, 255, 256, 511}) {
        for (const int at : {0, 1, 3, 4, 5, 7, 8, 11}) {
            QByteArray b = runFree(at) + QByteArray(run, 'r');
            QTest::addRow("run of %d after %d others, at the end", run, at) << b;
            QTest::addRow("run of %d after %d others, then 13 others", run, at) << b + runFree(13);
            QTest::addRow("run of %d after %d others, the byte before it the same", run, at)
                << runFree(at) + "r" + QByteArray(run, 'r') + "x" + runFree(at);
        }
    }
    QTest::newRow("runs of four back to back") << QByteArray("aaaabbbbaaaaccccdddd").repeated(7);
    QTest::newRow("zeros at the start") << QByteArray(12, '\0') + runFree(20);
    QTest::newRow("a package") << testsupport::samplePackage(100000, 2);
}

void TestUzCodec::rleRuns()
{
    QFETCH(QByteArray, input);

    QByteArray expected;
    for (qsizetype i = 0; i < input.size();) {
        qsizetype run = 1;
        while (i + run < input.size() && run < 255 && input[i + run] == input[i])
            ++run;
        expected += QByteArray(int(std::min<qsizetype>(run, 5)), input[i]);
        if (run >= 5)
            expected += char(run);
        i += run;
    }
    QCOMPARE(stages::rleEncode(input), expected);
    for (const qsizetype piece : {1, 3, 8, 9, 13}) {
        QByteArray out;
        stages::RleEncoder rle(out);
        for (qsizetype at = 0; at < input.size(); at += piece)
            rle.add(QByteArrayView(input).sliced(at, std::min(piece, input.size() - at)));
        rle.finish();
        QVERIFY2(out == expected, qPrintable(QStringLiteral("pieces of %1").arg(piece)));
    }
}

void TestUzCodec::rleLimit_data()
{
    QTest::addColumn<QByteArray>("in");
    QTest::addColumn<int>("maxSize");
    QTest::addColumn<QByteArray>("out"); // when decoded
    QTest::addColumn<QString>("error");  // otherwise
    QTest::addColumn<bool>("tooLarge");

    const QByteArray run7("xaaaaa\x07y", 8); // x, seven a, y
    QTest::newRow("no limit") << run7 << -1 << QByteArray("xaaaaaaay") << "" << false;
    QTest::newRow("exactly at the limit") << run7 << 9 << QByteArray("xaaaaaaay") << "" << false;
    QTest::newRow("last plain byte over") << run7 << 8 << QByteArray() << "more than 8 bytes" << true;
    QTest::newRow("run over") << run7 << 6 << QByteArray() << "more than 6 bytes" << true;
    QTest::newRow("run's fifth byte over") << run7 << 5 << QByteArray() << "more than 5 bytes" << true;
    QTest::newRow("inside the first bytes of a run") << run7 << 3 << QByteArray() << "more than 3 bytes" << true;
    QTest::newRow("limit 0") << run7 << 0 << QByteArray() << "more than 0 bytes" << true;
    QTest::newRow("empty input, limit 0") << QByteArray() << 0 << QByteArray() << "" << false;
    QTest::newRow("run of five at the limit") << QByteArray("aaaaa\x05", 6) << 5 << QByteArray("aaaaa") << ""
                                              << false;
    QTest::newRow("run of five, its fifth byte over") << QByteArray("aaaaa\x05", 6) << 4 << QByteArray()
                                                      << "more than 4 bytes" << true;
    QTest::newRow("leading zeros count from the start")
        << QByteArray("\0\0\0\0\0\x06", 6) << -1 << QByteArray(6, '\0') << "" << false;
    QTest::newRow("a byte after a count starts afresh")
        << QByteArray("aaaaa\x05" "aaaaa\x05", 12) << -1 << QByteArray(10, 'a') << "" << false;
    QTest::newRow("count missing, output full") << QByteArray("aaaaa", 5) << 4 << QByteArray()
                                                << "count byte is missing" << false;
    QTest::newRow("count below 5, output full") << QByteArray("aaaaa\x03", 6) << 4 << QByteArray()
                                                << "count byte 3 is below 5" << false;
    QTest::newRow("count below 5, room left") << QByteArray("aaaaa\x03", 6) << 100 << QByteArray()
                                              << "count byte 3 is below 5" << false;
    QTest::newRow("long input, limit in the middle")
        << stages::rleEncode(testsupport::samplePackage(50000, 4)) << 30000 << QByteArray()
        << "more than 30000 bytes" << true;
}

void TestUzCodec::rleLimit()
{
    QFETCH(QByteArray, in);
    QFETCH(int, maxSize);
    QFETCH(QByteArray, out);
    QFETCH(QString, error);
    QFETCH(bool, tooLarge);

    QByteArray decoded;
    uz::Failure why;
    const bool ok = stages::rleDecode(in, decoded, why, maxSize);
    QCOMPARE(ok, error.isEmpty());
    QCOMPARE(why.kind == uz::Failure::TooLarge, tooLarge);
    if (ok)
        QCOMPARE(decoded, out);
    else
        QVERIFY2(why.message.contains(error), qPrintable(why.message));
}

// A tree of one leaf: each code still takes a bit.
void TestUzCodec::loneLeafTree()
{
    // Total 3, leaf 'x' (0, then 0x78 lowest bit first), three code bits.
    QByteArray stage = int32le(3);
    stage += char(0x78 << 1);
    stage += char(0);
    QByteArray out;
    uz::Failure failure;
    QVERIFY2(stages::huffmanDecode(stage, out, failure), qPrintable(failure.message));
    QCOMPARE(out, QByteArray("xxx"));
    stage = int32le(17) + stage.mid(4);
    QVERIFY(!stages::huffmanDecode(stage, out, failure));

    // The writer makes a two-leaf tree for a single symbol.
    QByteArray one(1000, 'k');
    QVERIFY(stages::huffmanDecode(stages::huffmanEncode(one), out, failure));
    QCOMPARE(out, one);
    QCOMPARE(stages::huffmanEncode(one).size(), 4 + (1 + 9 + 9 + 1000 + 7) / 8);
}

void TestUzCodec::suffixArray_data()
{
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("one byte") << QByteArray("a");
    QTest::newRow("two bytes rising") << QByteArray("ab");
    QTest::newRow("two bytes equal") << QByteArray("aa");
    QTest::newRow("banana") << QByteArray("banana");
    QTest::newRow("one byte repeated") << QByteArray(1000, 'a');
    QTest::newRow("byte 0 and 255") << QByteArray("\xff\0\xff\0\0\xff\xff\0", 8);
    QTest::newRow("period 2") << QByteArray("ab").repeated(400);
    QTest::newRow("period 3 with a break") << QByteArray("abc").repeated(300) + "abd" + QByteArray("abc").repeated(5);
    QTest::newRow("two letters at random") << randomBytes(5000, 1, 2);
    QTest::newRow("four letters at random") << randomBytes(5000, 2, 4);
    QTest::newRow("bytes at random") << randomBytes(5000, 3);
    QTest::newRow("package-like") << testsupport::samplePackage(20000, 5);
}

// Both sorters against a slow sort: the one the encoder uses (libdivsufsort
// where the build has it) and the own SA-IS, its fallback.
void TestUzCodec::suffixArray()
{
    QFETCH(QByteArray, text);

    std::vector<int32_t> expected(size_t(text.size()) + 1);
    std::iota(expected.begin(), expected.end(), 0);
    const auto *bytes = reinterpret_cast<const uchar *>(text.constData());
    const auto end = bytes + text.size();
    std::sort(expected.begin(), expected.end(), [&](int32_t a, int32_t b) {
        return std::lexicographical_compare(bytes + a, end, bytes + b, end);
    });
    QVERIFY2(uz::suffixArray(text) == expected, uz::suffixSorterName());

    std::vector<int32_t> own(expected.size());
    own[0] = int32_t(text.size());
    uz::sais::sortSuffixes(bytes, int32_t(text.size()), own.data() + 1);
    QVERIFY2(own == expected, "own SA-IS");
}

// The library's sorter against the own one where the slow sort can't go:
// whole blocks as the encoder sorts them. Also the lengths divsufsort()
// takes apart, nothing with no text at all (what an empty QByteArray gives).
// Neither writes outside the n entries it is given.
void TestUzCodec::sortersAgree_data()
{
#ifndef GROMBLE_HAVE_DIVSUFSORT
    QSKIP("Built without libdivsufsort: the encoder sorts with the own SA-IS");
#endif
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("nothing") << QByteArray();
    QTest::newRow("one byte") << QByteArray("\xff", 1);
    QTest::newRow("a block of one byte") << QByteArray(stages::BwtBlockSize, 'a');
    QTest::newRow("a block at random") << randomBytes(stages::BwtBlockSize, 7);
    // After the first RLE, past the package's tables: its objects.
    QTest::newRow("a package-like block")
        << stages::rleEncode(testsupport::samplePackage(3 * stages::BwtBlockSize, 9))
               .mid(stages::BwtBlockSize, stages::BwtBlockSize);
}

void TestUzCodec::sortersAgree()
{
    QFETCH(QByteArray, text);
    const int32_t n = int32_t(text.size());
    const auto *bytes = text.isEmpty() ? nullptr : reinterpret_cast<const uint8_t *>(text.constData());

    // One guard entry on each side.
    constexpr int32_t Guard = -7;
    std::vector<int32_t> library(size_t(n) + 2, Guard), own(size_t(n) + 2, Guard);
    uz::sortSuffixes(bytes, n, library.data() + 1);
    uz::sais::sortSuffixes(bytes, n, own.data() + 1);
    QCOMPARE(library.front(), Guard);
    QCOMPARE(library.back(), Guard);
    QCOMPARE(own.front(), Guard);
    QCOMPARE(own.back(), Guard);
    const auto [l, o] = std::mismatch(library.begin(), library.end(), own.begin());
    QVERIFY2(l == library.end(), qPrintable(QStringLiteral("rank %1: %2 sorts %3 there, the own SA-IS %4")
                                                .arg(l - library.begin() - 1)
                                                .arg(QLatin1String(uz::suffixSorterName()))
                                                .arg(l == library.end() ? 0 : *l)
                                                .arg(l == library.end() ? 0 : *o)));
}

// The writer's fast order is the format's order: against a slow sort.
void TestUzCodec::bwtOrder_data()
{
    suffixArray_data();
}

void TestUzCodec::bwtOrder()
{
    QFETCH(QByteArray, text);
    if (text.isEmpty()) {
        QVERIFY(stages::bwtEncode(text).isEmpty()); // no block for nothing
        return;
    }

    qint32 first = -1, last = -1;
    const QByteArray expected = naiveBwt(text, first, last);
    const QByteArray stage = stages::bwtEncode(text);
    QCOMPARE(qFromLittleEndian<qint32>(stage.constData()), qint32(text.size()));
    QCOMPARE(qFromLittleEndian<qint32>(stage.constData() + 4), first);
    QCOMPARE(qFromLittleEndian<qint32>(stage.constData() + 8), last);
    QVERIFY(stage.mid(12) == expected);
}

void TestUzCodec::verify_data()
{
    QTest::addColumn<QString>("uz");   // what lies at the .uz's path
    QTest::addColumn<QString>("package");
    QTest::addColumn<Proof::Outcome>("outcome");
    QTest::addColumn<QString>("reason");

    QTest::newRow("matches") << "good" << "package" << Proof::Matches << "";
    QTest::newRow("matches, 5678") << "good5678" << "package" << Proof::Matches << "";
    QTest::newRow("no .uz") << "none" << "package" << Proof::Missing << "";
    QTest::newRow("garbage") << "garbage" << "package" << Proof::Corrupt << "unknown signature";
    QTest::newRow("cut short") << "cut" << "package" << Proof::Corrupt << "ends before";
    QTest::newRow("bytes after its data") << "trailing"
                                          << "package" << Proof::Corrupt << "3 bytes follow the end of the data";
    QTest::newRow("of another package") << "other" << "package" << Proof::Differs
                                        << "decodes to 50000 bytes, the package has 60000";
    QTest::newRow("of a longer package") << "longer" << "package" << Proof::Differs
                                         << "more than the package's 60000 bytes";
    QTest::newRow("one byte changed") << "changed" << "package" << Proof::Differs
                                      << "differs from the package at byte 59000";
    QTest::newRow("a folder") << "folder" << "package" << Proof::Unreadable << "not a file";
    QTest::newRow("package gone") << "good" << "none" << Proof::Unreadable
                                  << "cannot read the package";
    QTest::newRow("empty package, empty .uz") << "emptygood" << "empty" << Proof::Matches << "";
    // Stopped at its first stage, before 20 MB are held for it.
    QTest::newRow("of a package far larger, 5678") << "huge5678" << "package" << Proof::Differs
                                                   << "more than the package's 60000 bytes";
    QTest::newRow("a file far too large to read")
        << "garbage300k" << "empty" << Proof::Differs << "far too large for a package of 0 bytes";
    // A code tree of inner nodes without end: refused before it is read, or
    // once 256 of its nodes are.
    QTest::newRow("all-inner tree of 4.5 MB beside a package the size of Core.u")
        << "allinner" << "core" << Proof::Differs
        << "at 4500016 bytes it is far too large for a package of 67362 bytes";
    QTest::newRow("all-inner tree as large as a .uz of an empty package can be")
        << "allinnerbound" << "empty" << Proof::Corrupt << "more than 255 inner nodes";
    QTest::newRow("all-inner tree a byte larger")
        << "allinnerpast" << "empty" << Proof::Differs << "far too large for a package of 0 bytes";
}

void TestUzCodec::verify()
{
    QFETCH(QString, uz);
    QFETCH(QString, package);
    QFETCH(Proof::Outcome, outcome);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    const QByteArray bytes = testsupport::samplePackage(60000, 3);
    QByteArray changed = bytes;
    changed[59000] = char(changed[59000] ^ 1);
    const QMap<QString, QByteArray> files = {
        {"good", uz::encode(bytes, "p.u")},
        {"good5678", uz::encode(bytes, "p.u", Signature::S5678)},
        {"garbage", QByteArray(500, 'g')},
        {"cut", uz::encode(bytes, "p.u").left(5000)},
        {"trailing", uz::encode(bytes, "p.u") + "xyz"},
        {"other", uz::encode(bytes.left(50000), "p.u")},
        {"longer", uz::encode(bytes + "more", "p.u")},
        {"changed", uz::encode(changed, "p.u")},
        {"emptygood", uz::encode(QByteArray(), "p.u")},
        {"huge5678", uz::encode(QByteArray(20 << 20, '\0'), "p.u", Signature::S5678)},
        {"garbage300k", QByteArray(300 << 10, 'g')},
        {"allinner", allInnerTree(4500000)},
        {"allinnerbound", allInnerTree(qsizetype(uz::maxFileSize(0)) - 16, 0)},
        {"allinnerpast", allInnerTree(qsizetype(uz::maxFileSize(0)) - 15, 0)},
    };
    const QString uzPath = dir.filePath("p.u.uz");
    const QString packagePath = dir.filePath("p.u");
    if (files.contains(uz))
        QVERIFY(write(uzPath, files[uz]));
    else if (uz == "folder")
        QVERIFY(QDir(dir.path()).mkdir("p.u.uz"));
    if (package == "package")
        QVERIFY(write(packagePath, bytes));
    else if (package == "empty")
        QVERIFY(write(packagePath, {}));
    else if (package == "core")
        QVERIFY(write(packagePath, testsupport::samplePackage(CoreSize)));

    const Proof v = uzfile::verify(uzPath, packagePath);
    QCOMPARE(v.outcome, outcome);
    QVERIFY2(v.reason.contains(reason), qPrintable(v.reason));
    QCOMPARE(v.reason.isEmpty(), reason.isEmpty());
    if (files.contains(uz) && package != "none" && uz != "garbage300k" && uz != "huge5678")
        QCOMPARE(v.uzSize, qint64(files[uz].size()));
    else if (uz == "garbage300k" || uz == "huge5678")
        QVERIFY(v.uzSize == -1 || v.uzSize == qint64(files[uz].size()));
    else
        QCOMPARE(v.uzSize, qint64(-1));
}

void TestUzCodec::verifyOnThreads()
{
    QTemporaryDir dir;
    QList<QString> packages;
    for (int i = 0; i < 4; ++i) {
        const QString path = dir.filePath(QStringLiteral("p%1.u").arg(i));
        const QByteArray bytes = testsupport::samplePackage(200000 + 1000 * i, quint32(i));
        QVERIFY(write(path, bytes));
        QVERIFY(uzfile::writeFile(path + ".uz", bytes, QStringLiteral("p%1.u").arg(i)));
        packages.append(path);
    }
    std::vector<Proof::Outcome> outcomes(packages.size() * 3, Proof::Missing);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < outcomes.size(); ++t)
        threads.emplace_back([&, t] {
            const QString path = packages[qsizetype(t % packages.size())];
            outcomes[t] = uzfile::verify(path + ".uz", path).outcome;
        });
    for (std::thread &t : threads)
        t.join();
    for (const Proof::Outcome o : outcomes)
        QCOMPARE(o, Proof::Matches);
}

void TestUzCodec::writeFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QString::fromUtf8("Mé Map.unr.uz"));
    QString why;
    QVERIFY2(testsupport::writeFile(path, "an old .uz from an earlier run", &why), qPrintable(why));
    QString error;
    QVERIFY(uzfile::writeFile(path, "new package", QString::fromUtf8("Mé Map.unr"), &error, Signature::S5678));
    QVERIFY(error.isEmpty());
    const uz::Content content = uzfile::decodeFile(path);
    QVERIFY2(content.ok(), qPrintable(content.failure.message));
    QCOMPARE(content.package, QByteArray("new package"));
    QCOMPARE(content.signature, Signature::S5678);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(path).fileName()});

    QVERIFY(!uzfile::writeFile(dir.filePath("no such folder/x.uz"), "p", "x", &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!uzfile::decodeFile(dir.filePath("no such folder/x.uz")).ok());
}

QTEST_GUILESS_MAIN(TestUzCodec)
#include "tst_uzcodec.moc"
