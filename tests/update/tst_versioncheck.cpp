// The update check on the real window, against version services on this
// machine's loopback addresses.
#include "app/mainwindow.h"
#include "controls/clicklabel.h"
#include "controls/panel.h"
#include "support/testsupport.h"
#include "support/versionserver.h"
#include "update/versioncheck.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <memory>

using testsupport::ErrorCapture;
using testsupport::WindowFixture;

namespace {

// Compared byte for byte with what the server collected, so the empty line at the end counts too.
const QByteArray kRequest = "GET /getversion.php3?program=gromble HTTP/1.0\r\n\r\n";
const QByteArray kHead = "HTTP/1.0 200 OK\r\nServer: SimpleHTTP/0.6\r\nContent-Type: text/plain\r\n\r\n";
const QString kPage = QStringLiteral("http://www.example.org/gromble/");

// The running version, 102, is fixed in this text, as are the CR LF breaks; a new program version
// means changing it here.
QString offerText(const QString &version)
{
    return QStringLiteral("Version ") + version
        + QStringLiteral(" of Gromble is out.\r\nYou are currently using version 102.\r\n"
                         "Do you want to go to the homepage to download the latest version ?");
}

// The timer's tick now rather than five seconds after the window's creation.
void startCheck(Tfrm_UZ_main &win)
{
    // Replaces the timer's five-second interval with one millisecond. The tick still comes from
    // the event loop, so the caller has to wait for it.
    win.tmr_VerCheck->start(1);
}

// Until the check has read the whole reply and made up its mind.
bool checkDone(const VersionServer &server, const Tfrm_UZ_main &win)
{
    // The socket is also unconnected before the check starts, so its state alone proves nothing. A
    // connection that the server has seen end is needed as well.
    if (server.closedByUs + server.closedByClient < 1
        || win.cs_VerCheck->state() != QAbstractSocket::UnconnectedState)
        return false;
    QCoreApplication::processEvents(); // the question is asked from a queued call
    return true;
}

} // namespace

// Each test sets up a server and a WindowFixture, puts hosts and port into the services, and only
// then creates the window. Most tests then bring the timer's tick forward with `startCheck` and
// wait with `checkDone` before they compare requests, dialogs and opened addresses. Slots ending
// in `_data` supply the rows for the slot of the same name. Everything runs in one thread, server
// included, so waits must keep the event loop turning.
class TestVersionCheck : public QObject
{
    Q_OBJECT

private slots:
    void buildHosts();
    void reply_data();
    void reply();
    void question_data();
    void question();
    void fallback_data();
    void fallback();
    void bothRefuse();
    void timerStopped();
    void onlyOnce();
    void silentServer();
    void serverGoesQuiet();
};

void TestVersionCheck::buildHosts()
{
    const Services s = Services::standard();
    // The standard hosts must be the two names the build defines, with the primary first, since
    // the check starts at index 0.
    QCOMPARE(s.versionHosts, QStringList({QStringLiteral(GROMBLE_VERSION_HOST_PRIMARY),
                                          QStringLiteral(GROMBLE_VERSION_HOST_FALLBACK)}));
    QCOMPARE(s.versionPort, quint16(80));

    WindowFixture f;
    // The fixture clears the host list, so the real names are put back before the window is
    // created. Only the set-up is looked at, and the timer is stopped before it can tick.
    f.services.versionHosts = s.versionHosts;
    Tfrm_UZ_main &win = f.create();
    QCOMPARE(win.versionCheck().hosts(), s.versionHosts);
    QCOMPARE(win.versionCheck().hostIndex(), 0);
    QVERIFY(win.tmr_VerCheck->isActive());
    QCOMPARE(win.tmr_VerCheck->interval(), 5000);
    win.tmr_VerCheck->stop(); // stays off the network
}

void TestVersionCheck::reply_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("asked"); // the version the question names; empty: no question
    QTest::addColumn<QStringList>("opened");

    using P = QList<QByteArray>;
    const int yes = QMessageBox::Yes;
    const int no = QMessageBox::No;
    const QByteArray page = kPage.toLatin1();
    const QStringList none;
    const QStringList pageOpened{kPage};

    // The server's reply ends in two lines, the page's address and the version. Since 103 is above
    // 102, the question appears, and Yes opens the address.
    QTest::newRow("newer version, Yes opens the page")
        << P{kHead + page + "\r\n103"} << 0 << yes << "103" << pageOpened;
    QTest::newRow("newer version, No opens nothing")
        << P{kHead + page + "\r\n103"} << 0 << no << "103" << none;
    // Only a greater version counts: 102 against 102 asks nothing.
    QTest::newRow("same version") << P{kHead + page + "\r\n102"} << 0 << yes << "" << none;
    QTest::newRow("older version") << P{kHead + page + "\r\n101"} << 0 << yes << "" << none;
    QTest::newRow("negative version") << P{kHead + page + "\r\n-5"} << 0 << yes << "" << none;
    QTest::newRow("[error]") << P{kHead + page + "\r\n[error]"} << 0 << yes << "" << none;
    // The first break ends the "103" line and the second leaves an empty line last. An empty
    // version reads as 0, which is not above 102. The next row has a single break and still gives
    // 103.
    QTest::newRow("last line empty") << P{kHead + page + "\r\n103\r\n\r\n"} << 0 << yes << ""
                                     << none;
    QTest::newRow("break after the version")
        << P{kHead + page + "\r\n103\r\n"} << 0 << yes << "103" << pageOpened;
    QTest::newRow("LF breaks") << P{"HTTP/1.0 200 OK\n\n" + page + "\n103\n"} << 0 << yes << "103"
                               << pageOpened;
    // A version without an address line before it is no offer, even though 103 is newer.
    QTest::newRow("one line") << P{"103"} << 0 << yes << "" << none;
    // With no pieces the server closes as soon as it has read the request.
    QTest::newRow("empty reply") << P{} << 0 << yes << "" << none;
    // Blanks may stand before a number but not after it, so this line doesn't convert. The error
    // must stay silent, as `reply` checks that nothing was reported.
    QTest::newRow("blank after the number") << P{kHead + page + "\r\n103 "} << 0 << yes << ""
                                            << none;
    QTest::newRow("decimal version") << P{kHead + page + "\r\n1.03"} << 0 << yes << "" << none;
    // The 80 ms gap makes the parts arrive separately, so the check must gather data until the
    // server closes instead of judging the first part.
    QTest::newRow("headers and body apart")
        << P{kHead, page + "\r\n103\r\n"} << 80 << yes << "103" << pageOpened;
    QTest::newRow("address and version apart")
        << P{kHead + page + "\r\n", "103"} << 80 << yes << "103" << pageOpened;
    // The explicit length is needed because a plain C string would end at the NUL. Its 22 bytes
    // run from the NUL to the end of "99". If text after the NUL counted, the last line would be
    // 99 and no question would come.
    QTest::newRow("NUL in the middle")
        << P{kHead + page + "\r\n103\r\n" + QByteArray("\0http://elsewhere/\r\n99\r\n", 22)} << 0
        << yes << "103" << pageOpened;
    // The version alone decides whether the question is asked. The address is tested apart from
    // that, so Yes has no effect when it is not a web address.
    QTest::newRow("local path, Yes opens nothing")
        << P{kHead + "C:\\Temp\\setup.exe\r\n103"} << 0 << yes << "103" << none;
    QTest::newRow("mail address, Yes opens nothing")
        << P{kHead + "mailto:someone@example.org\r\n103"} << 0 << yes << "103" << none;
    // The scheme is matched without regard to case, and the address is opened exactly as it was
    // received.
    QTest::newRow("scheme in capitals")
        << P{kHead + "HTTPS://WWW.EXAMPLE.ORG/GROMBLE\r\n104"} << 0 << yes << "104"
        << QStringList{QStringLiteral("HTTPS://WWW.EXAMPLE.ORG/GROMBLE")};

    // Collected up to 64 KiB; anything larger is no version reply.
    const QByteArray filler = "X-Filler: " + QByteArray(70, 'x') + "\r\n";
    // Each filler line is 82 bytes and the status line is 17, so the loop stops at 61435 bytes.
    // With the empty line, address and version the reply has 61473 bytes, below the limit of
    // 65536.
    QByteArray nearLimit = "HTTP/1.0 200 OK\r\n";
    while (nearLimit.size() + filler.size() < 60 * 1024)
        nearLimit += filler;
    QTest::newRow("reply just under 64 KiB, in many pieces")
        << P{nearLimit.first(20000), nearLimit.sliced(20000), "\r\n" + page + "\r\n103"} << 20
        << yes << "103" << pageOpened;
    // Another 6144 bytes bring the whole reply to 67617, over 65536. The version at its end is
    // newer, so a question would show that the limit was not kept.
    QByteArray overLimit = nearLimit + nearLimit.first(6 * 1024);
    QTest::newRow("reply over 64 KiB")
        << P{overLimit + "\r\n" + page + "\r\n103"} << 0 << yes << "" << none;
}

void TestVersionCheck::reply()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(int, gapMs);
    QFETCH(int, answer);
    QFETCH(QString, asked);
    QFETCH(QStringList, opened);

    ErrorCapture errors;
    VersionServer server;
    QVERIFY(server.listening);
    server.pieces = pieces;
    server.gapMs = gapMs;
    WindowFixture f;
    f.services.versionHosts = {QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2")};
    f.services.versionPort = server.port();
    // Returns the button's value without showing the box, as if it had been clicked.
    f.answerDialog = [answer](QDialog &) { return answer; };
    Tfrm_UZ_main &win = f.create();
    startCheck(win);

    QTRY_VERIFY(checkDone(server, win));
    QCOMPARE(server.requests, QList<QByteArray>{kRequest}); // exactly once, byte for byte
    if (asked.isEmpty()) {
        // Relies on `checkDone` having run the queued events; otherwise a question still on its
        // way would be missed.
        QCOMPARE(f.dialogs.size(), 0);
    } else {
        QCOMPARE(f.dialogs.size(), 1);
        QCOMPARE(f.dialogs[0].text, offerText(asked));
    }
    QCOMPARE(f.shell.opened, opened);
    QCOMPARE(errors.reports, QStringList());
    QVERIFY(!win.tmr_VerCheck->isActive());
}

void TestVersionCheck::question_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QStringList>("opened");

    // Return presses the default button and Escape the escape button, so the two rows also test
    // how the box assigns them.
    QTest::newRow("Return answers Yes") << int(Qt::Key_Return) << QStringList{kPage};
    QTest::newRow("Escape answers No") << int(Qt::Key_Escape) << QStringList();
}

void TestVersionCheck::question()
{
    QFETCH(int, key);
    QFETCH(QStringList, opened);

    VersionServer server;
    server.pieces = {kHead + kPage.toLatin1() + "\r\n103\r\n"};
    WindowFixture f;
    f.services.versionHosts = {QStringLiteral("127.0.0.1")};
    f.services.versionPort = server.port();
    // Set only after all checks of the box have passed, which shows that the hook ran and got to
    // its end.
    bool looked = false;
    f.answerDialog = [&](QDialog &dialog) {
        auto *box = qobject_cast<QMessageBox *>(&dialog);
        if (!box)
            return int(QDialog::Rejected);
        // A failing QCOMPARE or QVERIFY does a bare return, which doesn't fit a lambda that
        // returns an int. The inner lambda takes that return, so the key is still sent and the
        // check can finish.
        [&] {
            QCOMPARE(box->icon(), QMessageBox::Question);
            QCOMPARE(box->windowTitle(), QStringLiteral("Gromble"));
            QCOMPARE(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
            QCOMPARE(box->defaultButton(), box->button(QMessageBox::Yes));
            QCOMPARE(box->escapeButton(), box->button(QMessageBox::No));
            box->show();
            QVERIFY(QTest::qWaitForWindowExposed(box));
            // Centred on the screen, not over the window.
            const QPoint centre = box->screen()->availableGeometry().center();
            // Allows two pixels in all, horizontal and vertical together, for rounding when sizes
            // are halved.
            QVERIFY2((box->frameGeometry().center() - centre).manhattanLength() <= 2,
                     qPrintable(QStringLiteral("box at %1,%2 %3x%4")
                                    .arg(box->x()).arg(box->y())
                                    .arg(box->width()).arg(box->height())));
            looked = true;
        }();
        // The box was only shown, not executed, so the key goes straight to it and `result` then
        // holds the chosen button.
        QTest::keyClick(box, Qt::Key(key));
        return box->result();
    };
    Tfrm_UZ_main &win = f.create();
    // In the corner the window's centre is away from the screen's, so a box centred over the
    // window would fail the position check.
    win.move(0, 0);
    win.show();
    startCheck(win);

    QTRY_VERIFY(checkDone(server, win));
    QCOMPARE(f.dialogs.size(), 1);
    QVERIFY(looked);
    QCOMPARE(f.shell.opened, opened);
}

void TestVersionCheck::fallback_data()
{
    QTest::addColumn<QString>("primary");
    QTest::addColumn<bool>("primaryListens"); // accepts, reads the request, closes
    QTest::addColumn<bool>("fallbackAsked");

    QTest::newRow("primary refuses: fallback asked") << "127.0.0.1" << false << true;
    // Refused before any query: no look-up leaves the machine.
    QTest::newRow("primary name not found: fallback asked") << "no such host" << false << true;
    // Once connected, nothing moves the check to the other host.
    QTest::newRow("primary closes without a reply: fallback not asked")
        << "127.0.0.1" << true << false;
}

void TestVersionCheck::fallback()
{
    QFETCH(QString, primary);
    QFETCH(bool, primaryListens);
    QFETCH(bool, fallbackAsked);

    ErrorCapture errors;
    // Both hosts share the one port in the services. The fallback takes a free port first, and the
    // primary, if it is to listen, must get the same number on its own address.
    VersionServer second(QHostAddress(QStringLiteral("127.0.0.2")));
    QVERIFY(second.listening);
    second.pieces = {kHead + kPage.toLatin1() + "\r\n103\r\n"};
    std::unique_ptr<VersionServer> first;
    if (primaryListens) {
        // It is given no pieces, so it reads the request and closes without sending anything.
        first = std::make_unique<VersionServer>(QHostAddress::LocalHost, second.port());
        QVERIFY(first->listening);
    }
    WindowFixture f;
    f.services.versionHosts = {primary, QStringLiteral("127.0.0.2")};
    f.services.versionPort = second.port();
    f.answerDialog = [](QDialog &) { return int(QMessageBox::No); };
    Tfrm_UZ_main &win = f.create();
    startCheck(win);

    if (fallbackAsked) {
        QTRY_VERIFY(checkDone(second, win));
        // Moving to the second host changes neither the request nor how often it is sent.
        QCOMPARE(second.requests, QList<QByteArray>{kRequest}); // the same request
        QCOMPARE(win.versionCheck().hostIndex(), 1);
        QCOMPARE(f.dialogs.size(), 1);
        QCOMPARE(f.dialogs[0].text, offerText(QStringLiteral("103")));
    } else {
        // `first` exists only when `primaryListens` is true. A row that expects no fallback must
        // therefore set it, or this dereferences null.
        QTRY_VERIFY(checkDone(*first, win));
        QCOMPARE(first->requests, QList<QByteArray>{kRequest});
        // Leaves time for a late attempt at the fallback, which would otherwise go unnoticed.
        QTest::qWait(200);
        QCOMPARE(second.requests.size(), 0);
        QCOMPARE(win.versionCheck().hostIndex(), 0);
        QCOMPARE(f.dialogs.size(), 0);
    }
    QCOMPARE(errors.reports, QStringList());
}

void TestVersionCheck::bothRefuse()
{
    ErrorCapture errors;
    WindowFixture f;
    f.services.versionHosts = {QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2")};
    // The probe that found this port is closed by now, so connections to it are refused on both
    // addresses.
    f.services.versionPort = refusingPort();
    Tfrm_UZ_main &win = f.create();
    // Has to be in place before the check starts, or the first attempt would not be counted.
    QSignalSpy states(win.cs_VerCheck, &QAbstractSocket::stateChanged);
    const auto attempts = [&] {
        int n = 0;
        // Each attempt passes through ConnectingState once, so counting that state counts
        // attempts, whatever other states come between.
        for (const QList<QVariant> &s : states)
            n += s.at(0).value<QAbstractSocket::SocketState>() == QAbstractSocket::ConnectingState;
        return n;
    };
    startCheck(win);

    // The socket is unconnected before the start and may be so between the attempts, so the count
    // of two is needed too.
    QTRY_VERIFY(attempts() == 2 && win.cs_VerCheck->state() == QAbstractSocket::UnconnectedState);
    QTest::qWait(300);
    QCOMPARE(attempts(), 2); // and no more
    // After the second refusal the index stands at the first host again, unlike after a successful
    // fallback, where it stays at 1.
    QCOMPARE(win.versionCheck().hostIndex(), 0);
    QCOMPARE(f.dialogs.size(), 0);
    QCOMPARE(errors.reports, QStringList());
}

void TestVersionCheck::timerStopped()
{
    // As the settings do for "CheckVersion" 0: the check never starts.
    VersionServer server;
    server.pieces = {kHead + kPage.toLatin1() + "\r\n103\r\n"};
    WindowFixture f;
    // Both entries lead to the same server, so an attempt at either host would show up in its
    // requests.
    f.services.versionHosts = {QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1")};
    f.services.versionPort = server.port();
    Tfrm_UZ_main &win = f.create();
    win.show();
    win.tmr_VerCheck->stop();
    // Waits in real time, because the window's own interval of 5000 ms is what must not fire.
    QTest::qWait(5500); // past the five seconds
    QCOMPARE(server.requests.size(), 0);
    QCOMPARE(server.server.hasPendingConnections(), false);
    QCOMPARE(f.dialogs.size(), 0);
}

void TestVersionCheck::onlyOnce()
{
    VersionServer server;
    // An older version ends the check without a question, so the first round leaves no dialog
    // behind.
    server.pieces = {kHead + kPage.toLatin1() + "\r\n101\r\n"};
    WindowFixture f;
    f.services.versionHosts = {QStringLiteral("127.0.0.1")};
    f.services.versionPort = server.port();
    Tfrm_UZ_main &win = f.create();
    startCheck(win);
    QTRY_VERIFY(checkDone(server, win));

    // Even a timer started again doesn't make a second attempt.
    startCheck(win);
    QTest::qWait(300);
    // The second tick did come, as the timer is found stopped below, yet it brought no new
    // request.
    QCOMPARE(server.requests.size(), 1);
    QVERIFY(!win.tmr_VerCheck->isActive());
}

void TestVersionCheck::silentServer()
{
    ErrorCapture errors;
    VersionServer server;
    server.answer = false;
    WindowFixture f;
    f.services.versionHosts = {QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2")};
    f.services.versionPort = server.port();
    Tfrm_UZ_main &win = f.create();
    win.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win));
    startCheck(win);
    // The request may arrive in parts, so the wait is for the whole text. The empty test comes
    // first because indexing an empty list is not allowed.
    QTRY_VERIFY(!server.requests.isEmpty() && server.requests[0] == kRequest);

    // The window goes on with its events while the server says nothing.
    bool ticked = false;
    // Fires only if the event loop keeps running; a check that blocked while waiting for the reply
    // would hold it up.
    QTimer::singleShot(50, &win, [&] { ticked = true; });
    QTRY_VERIFY(ticked);
    QTest::mouseClick(win.Image1, Qt::LeftButton);
    QVERIFY(win.pnl_About->isVisible());
    // Shows that the tick and the click were handled while the check was still waiting, not after
    // it had given up.
    QCOMPARE(win.cs_VerCheck->state(), QAbstractSocket::ConnectedState);

    // Closing ends the program's event loop at once, and the connection with it.
    bool stuck = false;
    // Ends the event loop after ten seconds if closing the window doesn't, so a failure shows as
    // `stuck` instead of a test that hangs.
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, this, [&] {
        stuck = true;
        QCoreApplication::quit();
    });
    guard.start(10000);
    // Queued so that the window closes inside `exec`; a quit that comes before the loop runs would
    // have no effect.
    QTimer::singleShot(0, &win, [&] { win.close(); });
    QApplication::exec();
    QVERIFY(!stuck);
    QVERIFY(!win.isVisible());
    f.win.reset();
    // The server learns of the closed connection through its own socket's events, so the count
    // needs a wait. It must be the client's side that closed.
    QTRY_COMPARE(server.closedByClient, 1);
    QCOMPARE(server.requests.size(), 1);
    QCOMPARE(f.dialogs.size(), 0);
    QCOMPARE(errors.reports, QStringList());
}

void TestVersionCheck::serverGoesQuiet()
{
    // Headers, then nothing and no close: the check gives up ten seconds
    // after the last data, without a word.
    ErrorCapture errors;
    VersionServer server;
    server.answer = false;
    WindowFixture f;
    f.services.versionHosts = {QStringLiteral("127.0.0.1")};
    f.services.versionPort = server.port();
    Tfrm_UZ_main &win = f.create();
    startCheck(win);
    QTRY_VERIFY(!server.requests.isEmpty() && server.requests[0] == kRequest);
    // QTcpServer makes itself the parent of the sockets it hands out, which is how the server's
    // end can be found. It is valid only until the connection ends, as the server then deletes it.
    QTcpSocket *peer = server.server.findChild<QTcpSocket *>();
    QVERIFY(peer);
    // Six seconds stay under the limit of ten, so the connection is still open when the headers
    // are written.
    QTest::qWait(6000);
    peer->write(kHead); // the quiet time starts again here
    QTest::qWait(6000);
    // Counted from the request, the ten seconds are over by now. That the connection is still open
    // shows that the headers restarted the wait.
    QCOMPARE(server.closedByClient, 0); // twelve seconds after the request
    // About four seconds are left of the ten since the headers; the longer timeout gives slow
    // machines room.
    QTRY_COMPARE_WITH_TIMEOUT(server.closedByClient, 1, 15000);
    QCOMPARE(win.cs_VerCheck->state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(f.dialogs.size(), 0);
    QCOMPARE(errors.reports, QStringList());
}

// The class is declared in a .cpp file, so its moc output has to be included below it.
QTEST_MAIN(TestVersionCheck)
#include "tst_versioncheck.moc"
