// The update check as a component of its own, on a plain socket, against
// version services on this machine's loopback addresses.
#include "support/versionserver.h"
#include "update/versioncheck.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// Runs a VersionCheck over real loopback connections and looks at its state, the request it sends
// and the offers it emits. The network tests start one or two VersionServers with a scripted
// reply, point a CheckRig at their port and call timerFired() themselves instead of waiting for
// the start timer. From there the socket's signals carry the check on to Done, which needs a
// turning event loop; QTRY_COMPARE and qWait() supply it.
const QByteArray Head = "HTTP/1.0 200 OK\r\n\r\n";
const QByteArray Page = "http://www.example.org/gromble/";

// A check on a socket of its own, wired as the window wires it.
struct CheckRig
{
    // The 102 is the version replies are measured against: 103 leads to an offer, 102 does not.
    CheckRig(const QStringList &hosts, quint16 port)
        : check(socket, hosts, port, 102)
    {
        QObject::connect(check.startTimer(), &QTimer::timeout, &check, &VersionCheck::timerFired);
        QObject::connect(&socket, &QTcpSocket::connected, &check, &VersionCheck::socketConnected);
        QObject::connect(&socket, &QTcpSocket::readyRead, &check, &VersionCheck::socketReadyRead);
        QObject::connect(&socket, &QTcpSocket::disconnected, &check,
                         &VersionCheck::socketDisconnected);
        QObject::connect(&socket, &QTcpSocket::errorOccurred, &check, &VersionCheck::socketError);
    }

    // Declared before check, which is built with it: members are destroyed in reverse order, so
    // the socket outlives the check.
    QTcpSocket socket;
    VersionCheck check;
    QSignalSpy offers{&check, &VersionCheck::offered};
};

} // namespace

class TestVersionCheckCore : public QObject
{
    Q_OBJECT

private slots:
    void startsWaitingWithTheTimerRunning();
    void reply_data();
    void reply();
    void hosts_data();
    void hosts();
    void onlyOnce();
};

// No event loop turns between construction and the comparisons, so the timer can't fire in the
// meantime.
void TestVersionCheckCore::startsWaitingWithTheTimerRunning()
{
    QTcpSocket socket;
    VersionCheck check(socket, {QStringLiteral("a"), QStringLiteral("b")}, 80, 102);
    QCOMPARE(check.state(), VersionCheck::State::Waiting);
    QVERIFY(check.startTimer()->isActive());
    QCOMPARE(check.startTimer()->interval(), 5000);
    QCOMPARE(check.hostIndex(), 0);
    QCOMPARE(socket.state(), QAbstractSocket::UnconnectedState);
}

void TestVersionCheckCore::reply_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<QString>("version"); // offered; empty: nothing offered
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("webAddress");

    using P = QList<QByteArray>;
    QTest::newRow("newer") << P{Head + Page + "\r\n103\r\n"} << "103" << QString(Page) << true;
    QTest::newRow("same") << P{Head + Page + "\r\n102"} << "" << "" << false;
    QTest::newRow("[error]") << P{Head + Page + "\r\n[error]"} << "" << "" << false;
    QTest::newRow("one line") << P{"103"} << "" << "" << false;
    // The pieces arrive apart, so the check has to join them before it reads the last two lines.
    QTest::newRow("in two pieces") << P{Head, Page + "\r\n104"} << "104" << QString(Page) << true;
    QTest::newRow("not a web address")
        << P{Head + "C:\\setup.exe\r\n103"} << "103" << "C:\\setup.exe" << false;
    // 71680 bytes of filler come before an otherwise good offer of 103; the size alone must keep
    // it from being offered.
    QTest::newRow("over 64 KiB") << P{QByteArray(70 * 1024, 'x') + "\r\n" + Page + "\r\n103"} << ""
                                 << "" << false;
}

void TestVersionCheckCore::reply()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QString, version);
    QFETCH(QString, address);
    QFETCH(bool, webAddress);

    VersionServer server;
    QVERIFY(server.listening);
    server.pieces = pieces;
    server.gapMs = 30;
    CheckRig rig({QStringLiteral("127.0.0.1")}, server.port());
    rig.check.timerFired();
    QTRY_COMPARE(rig.check.state(), VersionCheck::State::Done);
    QCOMPARE(rig.socket.state(), QAbstractSocket::UnconnectedState);
    // value(0) gives an empty array when no request came, so the comparison fails instead of
    // indexing out of range.
    QCOMPARE(server.requests.value(0), QByteArray("GET /getversion.php3?program=gromble HTTP/1.0\r\n\r\n"));
    QCoreApplication::processEvents(); // the offer comes from a queued call
    if (version.isEmpty()) {
        // A missing signal can't be waited for, so this leaves a late offer 50 ms to show up.
        QTest::qWait(50);
        QCOMPARE(rig.offers.size(), 0);
        return;
    }
    QTRY_COMPARE(rig.offers.size(), 1);
    const auto offer = rig.offers[0][0].value<versioncheck::Offer>();
    QCOMPARE(offer.version, version);
    QCOMPARE(offer.address, address);
    QCOMPARE(offer.webAddress, webAddress);
}

void TestVersionCheckCore::hosts_data()
{
    QTest::addColumn<QStringList>("hosts");
    QTest::addColumn<int>("answeredBy");   // which host's service answers: 0, 1, or -1 for none
    QTest::addColumn<int>("indexAtEnd");

    QTest::newRow("primary answers") << QStringList{"127.0.0.1", "127.0.0.2"} << 0 << 0;
    QTest::newRow("primary refuses, fallback answers") << QStringList{"127.0.0.3", "127.0.0.2"} << 1 << 1;
    // After the fallback has refused too, the index is expected back at 0, not left at 1.
    QTest::newRow("both refuse") << QStringList{"127.0.0.3", "127.0.0.4"} << -1 << 0;
    QTest::newRow("no fallback") << QStringList{"127.0.0.3"} << -1 << 0;
    QTest::newRow("no hosts at all") << QStringList{} << -1 << 0;
}

void TestVersionCheckCore::hosts()
{
    QFETCH(QStringList, hosts);
    QFETCH(int, answeredBy);
    QFETCH(int, indexAtEnd);

    // Both services share a port; nothing listens there on the other addresses.
    VersionServer primary(QHostAddress(QStringLiteral("127.0.0.1")));
    QVERIFY(primary.listening);
    // CheckRig takes one port for all hosts, so the fallback must listen on the primary's port at
    // its own address.
    VersionServer fallback(QHostAddress(QStringLiteral("127.0.0.2")), primary.port());
    QVERIFY(fallback.listening);
    for (VersionServer *s : {&primary, &fallback})
        s->pieces = {Head + Page + "\r\n103"};
    CheckRig rig(hosts, primary.port());
    rig.check.timerFired();
    QTRY_COMPARE(rig.check.state(), VersionCheck::State::Done);
    QCOMPARE(rig.check.hostIndex(), indexAtEnd);
    QCOMPARE(primary.requests.size(), answeredBy == 0 ? 1 : 0);
    QCOMPARE(fallback.requests.size(), answeredBy == 1 ? 1 : 0);
    if (answeredBy >= 0)
        QTRY_COMPARE(rig.offers.size(), 1);
    else
        QCOMPARE(rig.offers.size(), 0);
}

void TestVersionCheckCore::onlyOnce()
{
    VersionServer server;
    server.pieces = {Head + Page + "\r\n103"};
    CheckRig rig({QStringLiteral("127.0.0.1")}, server.port());
    rig.check.timerFired();
    QTRY_COMPARE(rig.offers.size(), 1);
    // The check is finished by now, so a second firing must neither connect nor offer again.
    rig.check.timerFired();
    // Time for an unwanted second request to reach the server before the counts are compared.
    QTest::qWait(100);
    QCOMPARE(server.requests.size(), 1);
    QCOMPARE(rig.offers.size(), 1);
    QVERIFY(!rig.check.startTimer()->isActive());
}

QTEST_GUILESS_MAIN(TestVersionCheckCore)
#include "tst_versioncheckcore.moc"
