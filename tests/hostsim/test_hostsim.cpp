// The host engine, its record text and wire frames, and the lum-hostsim
// server under malformed, abandoned and concurrent connections.
#include "HostCases.h"
#include "HostEngine.h"
#include "HostRecord.h"
#include "HostSimProcess.h"
#include "HostWire.h"
#include "TestData.h"

#include <QCoreApplication>
#include <QFile>
#include <QSet>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

using namespace hostsim;
using wire::Frame;
using wire::FrameReader;
using wire::MsgType;

namespace {

// Parses the shared JSON text afresh for each caller. EXPECT_TRUE is used because gtest's fatal
// assertions need a void function; on a parse error the test is marked failed and the error text
// is printed.
HostData testData() {
    HostData d;
    QString error;
    EXPECT_TRUE(parseHostData(kTestHostData, d, &error)) << error.toStdString();
    return d;
}

// Forges a frame header byte by byte: two mark bytes, a version byte, a type byte and a four-byte
// length with the high byte first, so 0x7FFFFFFF becomes 7F FF FF FF. The defaults give a
// well-formed version-1 mark, and each argument lets a test break one part.
QByteArray header(std::uint8_t type, std::uint32_t len, char m0 = 'L', char m1 = 'H',
                  std::uint8_t version = 1) {
    QByteArray h;
    h.append(m0).append(m1).append(char(version)).append(char(type));
    h.append(char(len >> 24)).append(char(len >> 16)).append(char(len >> 8)).append(char(len));
    return h;
}

// A blocking client of the server for these tests.
struct RawClient {
    QTcpSocket socket;
    bool connect(int port) {
        socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
        return socket.waitForConnected(5000);
    }
    // Reads one frame; false when the server closes the connection or
    // sends nothing readable within the time.
    bool read(Frame& out, int timeoutMs = 5000) {
        // Each call starts a fresh reader, so each read begins at a frame boundary. The reader is
        // asked before any waiting, and the socket is waited on only when Qt has nothing buffered;
        // Bad from the reader and silence for timeoutMs both end with false.
        FrameReader r;
        for (;;) {
            const auto st = r.next(out);
            if (st == FrameReader::Status::Ready)
                return true;
            if (st == FrameReader::Status::Bad)
                return false;
            if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(timeoutMs))
                return false;
            r.feed(socket.readAll());
        }
    }
    // False when the bytes are not flushed within five seconds or no whole frame comes back, which
    // is how a server that drops or garbles the connection shows up.
    bool call(const Frame& req, Frame& ans) {
        socket.write(wire::encode(req));
        return socket.waitForBytesWritten(5000) && read(ans);
    }
    bool closedByPeer(int timeoutMs = 5000) {
        // A socket already disconnected counts at once; otherwise this waits up to timeoutMs and
        // judges by the state reached.
        if (socket.state() != QAbstractSocket::ConnectedState)
            return true;
        socket.waitForDisconnected(timeoutMs);
        return socket.state() != QAbstractSocket::ConnectedState;
    }
};

// Logs on and opens a session on a connection; returns false on failure.
bool openSession(RawClient& c, const QByteArray& cmf = "TEST01") {
    Frame ans;
    // Logon takes dealer code, user, password and access string; its Ok answer carries the token
    // in field 0, which Open then presents with the user and the access string.
    if (!c.call({MsgType::Logon, {cmf, "TESTER", "SECRET1", "ANY"}}, ans) || ans.type != MsgType::Ok)
        return false;
    return c.call({MsgType::Open, {ans.field(0), "TESTER", "ANY"}}, ans) && ans.type == MsgType::Ok;
}

} // namespace

// --- Wire frames ----------------------------------------------------------

TEST(HostWire, FramesSurviveAnyChunkingAndBackToBackDelivery) {
    // The 3000-byte field makes the payload far larger than the small chunks, and the Ok frame
    // with one empty field checks that one empty field is kept apart from no fields at all.
    const Frame a{MsgType::SendRcv, {"TEST01", "T01 ", QByteArray(3000, 'x')}};
    const Frame b{MsgType::Close, {}};
    const QByteArray bytes =
        wire::encode(a) + wire::encode(b) + wire::encode(Frame{MsgType::Ok, {QByteArray()}});
    // The sizes cover single bytes, a few sizes near a small header length, a large block and the
    // whole stream at once. The reader is drained after every feed, so frames arriving back to
    // back in one chunk all come out, and pending() of 0 shows no byte was left behind.
    for (int chunk : {1, 7, 8, 9, 4096, int(bytes.size())}) {
        FrameReader r;
        QList<Frame> got;
        for (qsizetype pos = 0; pos < bytes.size(); pos += chunk) {
            r.feed(bytes.mid(pos, chunk));
            Frame f;
            while (r.next(f) == FrameReader::Status::Ready)
                got.append(f);
        }
        ASSERT_EQ(got.size(), 3) << "chunk " << chunk;
        EXPECT_EQ(got[0].type, MsgType::SendRcv);
        EXPECT_EQ(got[0].fields, a.fields);
        EXPECT_TRUE(got[1].fields.isEmpty());
        EXPECT_EQ(got[2].fields, QList<QByteArray>{QByteArray()}); // one empty field is kept
        EXPECT_EQ(r.pending(), 0);
    }
}

TEST(HostWire, MalformedFramesAreRefusedAndStayRefused) {
    QByteArray manyFields;
    // Each field here is two zero bytes, a zero length, so the payload holds kMaxFields + 1 empty
    // fields.
    for (int i = 0; i < wire::kMaxFields + 1; ++i)
        manyFields.append('\0').append('\0');
    // The literal for the field-length case is split in two because a hex escape takes every hex
    // digit after it and \x05a would be one character; as written it is a length of 5 followed by
    // a single byte.
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"bad mark", header(1, 0, 'X')},
        {"bad second mark", header(1, 0, 'L', 'Z')},
        {"unsupported version", header(1, 0, 'L', 'H', 9)},
        {"unknown type", header(0x42, 0)},
        {"payload over the limit", header(1, wire::kMaxPayload + 1)},
        {"huge length", header(1, 0xFFFFFFFFu)},
        {"field length past the payload", header(1, 3) + QByteArray("\x00\x05"
                                                                    "a",
                                                                    3)},
        {"truncated field length", header(1, 1) + QByteArray("\x00", 1)},
        {"too many fields", header(1, std::uint32_t(manyFields.size())) + manyFields},
        {"garbage text", QByteArray("GET / HTTP/1.1\r\n\r\n")},
    };
    for (const auto& c : cases) {
        FrameReader r;
        r.feed(c.bytes);
        Frame f;
        EXPECT_EQ(r.next(f), FrameReader::Status::Bad) << c.what;
        // After Bad even a well-formed Close frame is refused: the reader does not recover on a
        // stream it has rejected.
        r.feed(wire::encode(Frame{MsgType::Close, {}}));
        EXPECT_EQ(r.next(f), FrameReader::Status::Bad) << c.what << " (a bad stream stays bad)";
    }
}

// --- Record text ----------------------------------------------------------

TEST(HostRecord, BuilderDropsTrailingEmptiesAndStripsSeparators) {
    // set takes group, item and value. Traced: group 1 gives TN02$$$U with the empty item 6
    // dropped, group 2 is empty, group 3 gives $ABCD once $, ^, % and the control byte are
    // stripped, and group 5 is dropped along with the empty group 4 before it, giving
    // TN02$$$U^^$ABCD%. With nothing set only the end mark remains.
    RecordBuilder b;
    b.set(1, 1, QByteArray("TN02"));
    b.set(1, 4, QByteArray("U"));
    b.set(1, 6, QByteArray()); // trailing empty item of group 1
    b.set(3, 2, QByteArray("A$B^C%D\x01"));
    b.set(5, 1, QByteArray()); // trailing empty group
    EXPECT_EQ(b.build(), QByteArray("TN02$$$U^^$ABCD%"));
    EXPECT_EQ(RecordBuilder().build(), QByteArray("%"));

    // Parsing stops at the end mark, so the trailing text is ignored; items past those present and
    // whole missing groups read as empty, and complete() is false when no end mark is found.
    const RecordText t = RecordText::parse("TN02$$$U^^$ABCD%ignored");
    EXPECT_TRUE(t.complete());
    EXPECT_EQ(t.item(1, 4), "U");
    EXPECT_EQ(t.item(3, 2), "ABCD");
    EXPECT_EQ(t.item(3, 3), "");
    EXPECT_EQ(t.item(9, 1), "");
    EXPECT_FALSE(RecordText::parse("TN02$X").complete());
}

TEST(HostRecord, ReplyLayoutHasTheItemCountsOfEachGroup) {
    // Indexed by group number 1 to 8, with slot 0 unused.
    int counts[9] = {};
    for (const ReplyItem& it : replyLayout())
        ++counts[it.group];
    EXPECT_EQ(counts[1], 17);
    EXPECT_EQ(counts[2], 8);
    EXPECT_EQ(counts[3], 3);
    EXPECT_EQ(counts[4], 26);
    EXPECT_EQ(counts[5], 14);
    EXPECT_EQ(counts[6], 35);
    EXPECT_EQ(counts[7], 10);
    EXPECT_EQ(counts[8], 10);
    // The lookup by name ignores case: the lower-case spelling is found and the mixed-case one
    // resolves to item 27.
    ASSERT_NE(findReplyItem(QStringLiteral("s6amount1stlien")), nullptr);
    EXPECT_EQ(findReplyItem(QStringLiteral("S6Amount1stLien"))->item, 27);
}

// --- Engine ---------------------------------------------------------------

TEST(HostEngine, LogonOutcomes) {
    // Each row is dealer code, user, password, access string and expected outcome. An accepted
    // logon has a token and no reason; every refusal has a reason and no token. The LOCKED dealer
    // admits only its listed access string, while TEST01 accepts both an empty and an arbitrary
    // one.
    HostEngine e(testData());
    const struct {
        const char *cmf, *user, *password, *access;
        LogonOutcome::Kind kind;
    } cases[] = {
        {"TEST01", "TESTER", "SECRET1", "", LogonOutcome::Kind::Accepted},
        {"test01", "tester", "SECRET1", "X", LogonOutcome::Kind::Accepted}, // codes without regard to case
        {"NOPE", "TESTER", "SECRET1", "", LogonOutcome::Kind::UnknownDealer},
        {"TEST01", "TESTER", "secret1", "", LogonOutcome::Kind::BadCredentials}, // passwords are exact
        {"TEST01", "NOBODY", "SECRET1", "", LogonOutcome::Kind::BadCredentials},
        {"LOCKED", "TESTER", "SECRET1", "OTHER", LogonOutcome::Kind::AccessRefused},
        {"LOCKED", "TESTER", "SECRET1", "ONLY-THIS", LogonOutcome::Kind::Accepted},
    };
    for (const auto& c : cases) {
        const LogonOutcome o = e.logon(c.cmf, c.user, c.password, c.access);
        EXPECT_EQ(o.kind, c.kind) << c.cmf << "/" << c.user;
        EXPECT_EQ(o.token.isEmpty(), c.kind != LogonOutcome::Kind::Accepted);
        EXPECT_EQ(o.reason.isEmpty(), c.kind == LogonOutcome::Kind::Accepted);
    }
    // Unknown user and wrong password read the same.
    EXPECT_EQ(e.logon("TEST01", "NOBODY", "X", "").reason, e.logon("TEST01", "TESTER", "X", "").reason);
}

TEST(HostEngine, MessagesAreDeliveredOnceToEachUser) {
    // Messages are tracked per user: TESTER's second logon gets none, yet PWUSER, logging on for
    // the first time, still gets both.
    HostEngine e(testData());
    EXPECT_EQ(e.logon("TEST01", "TESTER", "SECRET1", "").messages,
              (QStringList{"FIRST TEST MESSAGE", "SECOND TEST MESSAGE"}));
    EXPECT_TRUE(e.logon("TEST01", "TESTER", "SECRET1", "").messages.isEmpty());
    EXPECT_EQ(e.logon("TEST01", "PWUSER", "OLDPW1", "").messages.size(), 2);
}

// One user's logons never void another user's token; tokens go when unused
// for the idle time, and a user's own oldest ones make room for new ones.
TEST(HostEngine, TokensAreBoundedPerUserAndExpireWhenIdle) {
    {
        // 10001 logons by one user are expected to push out that user's first token while the
        // other user's token stays; the +1 in the bound is PWUSER's token.
        HostEngine e(testData());
        const QByteArray other = e.logon("TEST01", "PWUSER", "OLDPW1", "").token;
        QByteArray first, last;
        for (int i = 0; i < 10001; ++i) {
            last = e.logon("TEST01", "TESTER", "SECRET1", "").token;
            if (i == 0)
                first = last;
        }
        EXPECT_TRUE(e.session(other, "PWUSER").has_value());
        EXPECT_TRUE(e.session(last, "TESTER").has_value());
        EXPECT_FALSE(e.session(first, "TESTER").has_value());
        EXPECT_LE(e.tokenCount(), TokenLimits{}.tokensPerUser + 1);
    }
    // TokenLimits{3, 1000} allows three tokens per user and 1000 clock units of idle time, and the
    // injected clock makes time a plain variable. Trace: a, b and c are issued at 0; a is used at
    // 500, so the fourth logon evicts b; c is used at 900 and by the inquiry at 1800, so at 2700
    // it has been idle 900 and is kept, while a, idle since 500, is gone.
    HostEngine e(testData(), TokenLimits{3, 1000});
    qint64 now = 0;
    e.setClock([&now] { return now; });
    const QByteArray a = e.logon("TEST01", "TESTER", "SECRET1", "").token;
    const QByteArray b = e.logon("TEST01", "TESTER", "SECRET1", "").token;
    const QByteArray c = e.logon("TEST01", "TESTER", "SECRET1", "").token;
    now = 500;
    ASSERT_TRUE(e.session(a, "TESTER").has_value()); // used: now b is the least recently used
    e.logon("TEST01", "TESTER", "SECRET1", "");
    EXPECT_FALSE(e.session(b, "TESTER").has_value());
    EXPECT_TRUE(e.session(a, "TESTER").has_value());
    EXPECT_FALSE(e.session(a, "PWUSER").has_value()); // a token belongs to its user
    // Unused for longer than the idle time: gone; an inquiry counts as use.
    now = 900;
    auto s = e.session(c, "TESTER");
    ASSERT_TRUE(s.has_value());
    now = 1800;
    e.inquire(*s, "TEST01", "T01 ", requestRecord(InquiryKind::Tag, "ABC1234"));
    now = 2700;
    EXPECT_TRUE(e.session(c, "TESTER").has_value());
    EXPECT_FALSE(e.session(a, "TESTER").has_value());
    now = 100000;
    // Long after every token's idle time, this logon sweeps out the expired tokens of all users,
    // not only PWUSER's.
    e.logon("TEST01", "PWUSER", "OLDPW1", "");
    EXPECT_EQ(e.tokenCount(), 1); // the sweep left only the new one
}

TEST(HostEngine, VinTagAndLicenceRepliesFillTheReplyLayout) {
    HostEngine e(testData());
    // The session is built by hand with no token, so inquire is exercised without a logon; its
    // values match TEST01's dealer code, user and state id.
    const SessionInfo s{"TEST01", "TESTER", "TN999001", {}};
    const RecordText vin = RecordText::parse(
        e.inquire(s, "TEST01", "T01 ", requestRecord(InquiryKind::Vin, "1ZA12345678901234")).data);
    // Group 1 item 7 is the status, 0 for a found record; owner name and licence number are joined
    // by a colon in group 5 item 5, and previous title states fill group 6 from item 27.
    EXPECT_EQ(vin.item(1, 1), "TN02");
    EXPECT_EQ(vin.item(1, 2), "TEST01");
    EXPECT_EQ(vin.item(1, 4), "TESTER");
    EXPECT_EQ(vin.item(1, 5), ""); // the password is never echoed
    EXPECT_EQ(vin.item(1, 6), "TINQ");
    EXPECT_EQ(vin.item(1, 7), "0");
    EXPECT_EQ(vin.item(1, 8).size(), 8); // yyyymmdd
    EXPECT_EQ(vin.item(1, 12), "TN999001");
    EXPECT_EQ(vin.item(3, 1), "CTRL1");
    EXPECT_EQ(vin.item(4, 1), "712345678");
    EXPECT_EQ(vin.item(4, 2), "20190315"); // dates reply processing converts: yyyymmdd
    EXPECT_EQ(vin.item(4, 19), "20261130");
    EXPECT_EQ(vin.item(4, 15), "1ZA12345678901234");
    EXPECT_EQ(vin.item(4, 20), "BLU");
    EXPECT_EQ(vin.item(5, 5), "TESTOWNER ALVEN:123456789");
    EXPECT_EQ(vin.item(6, 1), "20190320");
    EXPECT_EQ(vin.item(6, 2), "1001 FIRST SAMPLE BANK");
    EXPECT_EQ(vin.item(6, 27), "KY");
    EXPECT_EQ(vin.item(6, 28), "GA");
    EXPECT_EQ(vin.item(7, 1), "REBUILT");
    EXPECT_EQ(vin.item(8, 1), "TEST VEHICLE");
    EXPECT_TRUE(vin.complete());

    // A tag inquiry reaches the same vehicle and echoes the plate class in group 2 item 8.
    const RecordText tag =
        RecordText::parse(e.inquire(s, "TEST01", "T01 ", requestRecord(InquiryKind::Tag, "ABC1234")).data);
    EXPECT_EQ(tag.item(1, 7), "0");
    EXPECT_EQ(tag.item(2, 8), "PASS");
    EXPECT_EQ(tag.item(4, 15), "1ZA12345678901234");

    // A licence reply puts the driver in group 5: date of birth, status, commercial status, and
    // name with number.
    const RecordText dl = RecordText::parse(
        e.inquire(s, "TEST01", "T01 ", requestRecord(InquiryKind::Licence, "987654321")).data);
    EXPECT_EQ(dl.item(1, 7), "0");
    EXPECT_EQ(dl.item(5, 1), "05/06/1990");
    EXPECT_EQ(dl.item(5, 3), "VAL");
    EXPECT_EQ(dl.item(5, 4), "SUS");
    EXPECT_EQ(dl.item(5, 5), "TESTDRIVER BRISA:987654321");
    EXPECT_EQ(dl.item(7, 1), "CORRECTIVE LENSES");
}

TEST(HostEngine, UnknownValuesFaultsAndBadRequests) {
    HostEngine e(testData());
    const SessionInfo s{"TEST01", "TESTER", "TN999001", {}};
    // Every answer here must still be a record; the lambda returns its status from group 1 item 7.
    auto status = [&](InquiryKind k, const QByteArray& v) {
        const HostAnswer a = e.inquire(s, "TEST01", "T01 ", requestRecord(k, v));
        EXPECT_EQ(a.kind, HostAnswer::Kind::Record) << v.constData();
        return RecordText::parse(a.data).item(1, 7);
    };
    EXPECT_EQ(status(InquiryKind::Vin, "1ZA12345678901235"), "3"); // check digit wrong: VIN analysis rejects
    EXPECT_EQ(status(InquiryKind::Vin, "SHORTVIN"), "3");
    // A valid VIN is made by computing the check digit of a 17-character string and writing it at
    // index 8, the ninth character.
    const QString valid = QStringLiteral("1ZA1234560") + QStringLiteral("1234567");
    QString v = valid;
    v[8] = QLatin1Char(vinCheckDigit(valid));
    EXPECT_EQ(status(InquiryKind::Vin, v.toLatin1()), "1"); // a well-formed VIN not on file
    EXPECT_EQ(status(InquiryKind::Tag, "ZZZ9999"), "1");
    EXPECT_EQ(status(InquiryKind::Licence, "000000000"), "1");
    const struct {
        const char* plate;
        const char* status;
    } statuses[] = {{"F2", "2"}, {"FA", "A"},   {"F9", "9"}, {"F6", "6"},
                    {"F3", "3"}, {"FNONE", ""}, {"FQ", "Q"}};
    // Each staged plate returns exactly the text after status= in the fault map, with FNONE giving
    // an empty status.
    for (const auto& c : statuses)
        EXPECT_EQ(status(InquiryKind::Tag, c.plate), c.status) << c.plate;
    // With "not available" statuses the reply carries the request back and no data.
    EXPECT_EQ(RecordText::parse(e.inquire(s, "TEST01", "T01 ", requestRecord(InquiryKind::Tag, "F2")).data)
                  .groupCount(),
              3);

    // The other faults change the kind of answer rather than its status: a host message, a 10000
    // delay reported in delayMs, a dropped connection, garbage bytes, and record data over 4096
    // bytes.
    EXPECT_EQ(e.inquire(s, "TEST01", "T01 ", requestRecord(InquiryKind::Tag, "FMSG")).kind,
              HostAnswer::Kind::HostMessage);
    EXPECT_EQ(e.inquire(s, "TEST01", "T01 ", requestRecord(InquiryKind::Tag, "FSLOW")).delayMs, 10000);
    EXPECT_EQ(e.inquire(s, "TEST01", "T01 ", requestRecord(InquiryKind::Tag, "FDROP")).kind,
              HostAnswer::Kind::Drop);
    EXPECT_EQ(e.inquire(s, "TEST01", "T01 ", requestRecord(InquiryKind::Tag, "FGARB")).kind,
              HostAnswer::Kind::Garbage);
    EXPECT_GT(e.inquire(s, "TEST01", "T01 ", requestRecord(InquiryKind::Tag, "FOVER")).data.size(), 4096);

    // Requests the engine answers with a host message instead of a record: another dealer's code,
    // a non-inquiry transaction, another state prefix, no end mark, nothing asked, and 5000 bytes
    // of noise.
    const QByteArray bad[] = {
        requestRecord(InquiryKind::Vin, "1ZA12345678901234", "OTHER1"),  // CMF of another dealer
        QByteArray("TN02$TEST01$$$$TREG$$$$V01^$$$$1ZA12345678901234%"), // not an inquiry
        QByteArray("TN09$TEST01$$$$TINQ^$$$$1ZA12345678901234%"),        // another state
        QByteArray("TN02$TEST01$$$$TINQ^$$$$1ZA12345678901234"),         // no end mark
        QByteArray("TN02$TEST01$$$$TINQ%"),                              // nothing asked
        QByteArray(5000, 'A'),
    };
    for (const QByteArray& r : bad)
        EXPECT_EQ(e.inquire(s, "TEST01", "T01 ", r).kind, HostAnswer::Kind::HostMessage)
            << r.left(40).constData();
    // A dealer code that differs from the session's is refused even with a well-formed request.
    EXPECT_EQ(e.inquire(s, "OTHER1", "T01 ", requestRecord(InquiryKind::Vin, "1ZA12345678901234")).kind,
              HostAnswer::Kind::HostMessage);
}

// Faults as a data set or --fault writes them: a staged result never
// promises a reply or a message the buffer does not hold.
TEST(HostEngine, FaultTexts) {
    // Every accepted text must read back unchanged through toText. The lists show where the bounds
    // fall: result takes 0, 3 and 255 but not 1, 2 or 256; status takes an empty code or 2R but
    // not ABC; and message, record and delay need a value.
    for (const char* good : {"status=", "status=2R", "message=X", "delay=0", "drop", "garbage", "oversize",
                             "result=0", "result=3", "result=255", "record=garbage", "record=unreadable"}) {
        const auto f = HostFault::parse(QString::fromLatin1(good));
        ASSERT_TRUE(f.has_value()) << good;
        EXPECT_EQ(f->toText(), QString::fromLatin1(good));
    }
    for (const char* bad : {"status=ABC", "message=", "delay=-1", "drop=1", "result=1", "result=2",
                            "result=256", "result=", "result=X", "record=", "record=noise", "record", "nonsense"})
        EXPECT_FALSE(HostFault::parse(QString::fromLatin1(bad)).has_value()) << bad;
}

TEST(HostEngine, PasswordChangeRules) {
    HostEngine e(testData());
    // Each refused change leaves OLDPW1 in force, which is why the valid change below still starts
    // from it.
    EXPECT_FALSE(e.changePassword("TEST01", "PWUSER", "WRONG1", "NEWPW1", "").ok);
    EXPECT_FALSE(e.changePassword("TEST01", "PWUSER", "OLDPW1", "ABC", "").ok);    // too short
    EXPECT_FALSE(e.changePassword("TEST01", "PWUSER", "OLDPW1", "new-pw", "").ok); // not letters and digits
    EXPECT_FALSE(e.changePassword("TEST01", "PWUSER", "OLDPW1", "OLDPW1", "").ok); // unchanged
    EXPECT_TRUE(e.changePassword("TEST01", "PWUSER", "OLDPW1", "NEWPW1", "").ok);
    // After the change only the new password logs on.
    EXPECT_EQ(e.logon("TEST01", "PWUSER", "OLDPW1", "").kind, LogonOutcome::Kind::BadCredentials);
    EXPECT_EQ(e.logon("TEST01", "PWUSER", "NEWPW1", "").kind, LogonOutcome::Kind::Accepted);
}

TEST(HostEngine, DemoDataIsDeterministicAndSelfConsistent) {
    // The same arguments must give identical JSON, and changing only the first argument must give
    // different JSON.
    const HostData a = generateDemoData(7, 50, 20);
    const HostData b = generateDemoData(7, 50, 20);
    EXPECT_EQ(hostDataToJson(a), hostDataToJson(b));
    EXPECT_NE(hostDataToJson(a), hostDataToJson(generateDemoData(8, 50, 20)));
    // Every VIN is one; the generated licences carry known status codes (the
    // named cases after them carry odd ones on purpose).
    ASSERT_GT(a.vehicles.size(), 50);
    // Each VIN has 17 characters with its ninth equal to its computed check digit, and each title
    // date has eight characters.
    for (const HostVehicle& v : a.vehicles) {
        EXPECT_EQ(v.vin.size(), 17);
        EXPECT_EQ(vinCheckDigit(v.vin), v.vin.at(8).toLatin1()) << v.vin.toStdString();
        EXPECT_EQ(v.titleDate.size(), 8);
    }
    QStringList codes;
    for (const auto& c : licenceStatusCodes())
        codes.append(c.first);
    for (const HostLicence& l : a.licences.mid(0, 20)) {
        EXPECT_TRUE(codes.contains(l.status)) << l.status.toStdString();
        EXPECT_TRUE(codes.contains(l.commercialStatus)) << l.commercialStatus.toStdString();
    }
    // Plates, VINs and licence numbers are unique, so every case reaches its own.
    QSet<QString> keys;
    // One set holds VINs, plates and licence numbers together, so a value reused across kinds
    // fails as well.
    for (const HostVehicle& v : a.vehicles) {
        EXPECT_FALSE(keys.contains(v.vin)) << v.vin.toStdString();
        EXPECT_FALSE(keys.contains(v.plate)) << v.plate.toStdString();
        keys << v.vin << v.plate;
    }
    for (const HostLicence& l : a.licences) {
        EXPECT_FALSE(keys.contains(l.number)) << l.number.toStdString();
        keys << l.number;
    }
    // The named cases come on top of the generated data, which stays as it
    // was: the values the README gives for seed 1 are still there.
    const HostData one = generateDemoData();
    EXPECT_TRUE(std::any_of(one.vehicles.begin(), one.vehicles.begin() + 400, [](const HostVehicle& v) {
        return v.vin == QLatin1String("1ZKA6U5WXBE929328");
    }));
    EXPECT_TRUE(std::any_of(one.vehicles.begin(), one.vehicles.begin() + 400,
                            [](const HostVehicle& v) { return v.plate == QLatin1String("PKN9324"); }));
    EXPECT_TRUE(std::any_of(one.licences.begin(), one.licences.begin() + 150,
                            [](const HostLicence& l) { return l.number == QLatin1String("834464478"); }));
    // A data set survives its own JSON form.
    HostData back;
    // Parsing the JSON back and writing it out again must give the same text.
    ASSERT_TRUE(parseHostData(hostDataToJson(a), back, nullptr));
    EXPECT_EQ(hostDataToJson(back), hostDataToJson(a));
}

// The documentation's table of named cases is the data set's own.
TEST(HostCases, ProtocolDocumentShowsTheTableOfTheDataSet) {
    // LUM_SOURCE_DIR is a compile-time string joined to the path; the test passes only while the
    // document contains the current table text exactly.
    QFile doc(QStringLiteral(LUM_SOURCE_DIR "/hostsim/PROTOCOL.md"));
    ASSERT_TRUE(doc.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(doc.readAll()).contains(namedCasesTable()))
        << "PROTOCOL.md is behind: paste the output of lum-hostsim --list-cases";
}

// --- Server ---------------------------------------------------------------

class HostServerTest : public ::testing::Test {
protected:
    // Each test gets its own folder and a server loaded with the test data. m_host is declared
    // after m_dir, so it is destroyed first: the server stops before the folder holding its data
    // file is removed.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_host = std::make_unique<HostSimProcess>(
            QStringList{QStringLiteral("--data"), writeTestHostData(m_dir.path())});
    }
    QTemporaryDir m_dir;
    std::unique_ptr<HostSimProcess> m_host;
};

TEST_F(HostServerTest, MalformedAndAbandonedConnectionsLeaveOthersServed) {
    // Garbage: the server answers with an error frame and hangs up.
    RawClient garbage;
    ASSERT_TRUE(garbage.connect(m_host->port()));
    garbage.socket.write("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    Frame f;
    ASSERT_TRUE(garbage.read(f));
    EXPECT_EQ(f.type, MsgType::Error);
    EXPECT_TRUE(garbage.closedByPeer());

    // An oversize frame header is refused before its payload arrives.
    RawClient huge;
    ASSERT_TRUE(huge.connect(m_host->port()));
    // Type 0x03 with a length near 2^31: the server answers Error from the header alone, with no
    // payload written.
    huge.socket.write(header(0x03, 0x7FFFFFFF));
    ASSERT_TRUE(huge.read(f));
    EXPECT_EQ(f.type, MsgType::Error);

    // An answer-type frame, a request with the wrong field count, and a send
    // without a session.
    RawClient wrong;
    ASSERT_TRUE(wrong.connect(m_host->port()));
    // SendRcv before any Open is Refused, and the same connection still takes a Logon afterwards,
    // answered Error for its single field.
    ASSERT_TRUE(wrong.call(
        {MsgType::SendRcv, {"TEST01", "T01 ", requestRecord(InquiryKind::Vin, "1ZA12345678901234")}}, f));
    EXPECT_EQ(f.type, MsgType::Refused);
    ASSERT_TRUE(wrong.call({MsgType::Logon, {"only one field"}}, f));
    EXPECT_EQ(f.type, MsgType::Error);
    RawClient answer;
    ASSERT_TRUE(answer.connect(m_host->port()));
    // A client sending Record, which is an answer type, gets Error.
    ASSERT_TRUE(answer.call({MsgType::Record, {"x"}}, f));
    EXPECT_EQ(f.type, MsgType::Error);

    // Abandoned connections: half a frame, and many that say nothing.
    RawClient half;
    ASSERT_TRUE(half.connect(m_host->port()));
    // Only the first 11 bytes of a logon frame go out, so the server holds an unfinished frame on
    // this connection.
    half.socket.write(wire::encode({MsgType::Logon, {"TEST01", "TESTER", "SECRET1", "X"}}).left(11));
    half.socket.waitForBytesWritten(1000);
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 50; ++i) {
        idle.push_back(std::make_unique<RawClient>());
        ASSERT_TRUE(idle.back()->connect(m_host->port()));
    }
    // A client that vanishes while its answer is held back by a delay.
    {
        // The FSLOW fault holds the answer for 10000, and the socket is aborted right after the
        // request is flushed, leaving the server with an answer for a closed connection.
        RawClient gone;
        ASSERT_TRUE(gone.connect(m_host->port()));
        ASSERT_TRUE(openSession(gone));
        gone.socket.write(
            wire::encode({MsgType::SendRcv, {"TEST01", "T01 ", requestRecord(InquiryKind::Tag, "FSLOW")}}));
        gone.socket.waitForBytesWritten(1000);
        gone.socket.abort();
    }

    RawClient good;
    ASSERT_TRUE(good.connect(m_host->port()));
    ASSERT_TRUE(openSession(good));
    ASSERT_TRUE(good.call(
        {MsgType::SendRcv, {"TEST01", "T01 ", requestRecord(InquiryKind::Vin, "1ZA12345678901234")}}, f));
    EXPECT_EQ(f.type, MsgType::Record);
    // Status 0 in group 1 item 7 shows a full lookup still works beside all the connections above.
    EXPECT_EQ(RecordText::parse(f.field(0)).item(1, 7), "0");
    EXPECT_TRUE(m_host->running());
    // It ends in good order with connections still open.
    m_host->stop();
    EXPECT_TRUE(m_host->endedCleanly());
}

TEST_F(HostServerTest, DropAndGarbageFaultsEndTheConnectionNotTheServer) {
    RawClient drop;
    ASSERT_TRUE(drop.connect(m_host->port()));
    ASSERT_TRUE(openSession(drop));
    Frame f;
    // The FDROP plate makes the server close without answering, so call returns false and the
    // socket then sees the peer close.
    EXPECT_FALSE(
        drop.call({MsgType::SendRcv, {"TEST01", "T01 ", requestRecord(InquiryKind::Tag, "FDROP")}}, f));
    EXPECT_TRUE(drop.closedByPeer());

    RawClient garbage;
    ASSERT_TRUE(garbage.connect(m_host->port()));
    ASSERT_TRUE(openSession(garbage));
    // With FGARB no well-formed frame comes back, so call returns false.
    EXPECT_FALSE(
        garbage.call({MsgType::SendRcv, {"TEST01", "T01 ", requestRecord(InquiryKind::Tag, "FGARB")}}, f));

    // A fresh connection afterwards is still served, showing that only the faulted connections
    // ended.
    RawClient good;
    ASSERT_TRUE(good.connect(m_host->port()));
    ASSERT_TRUE(openSession(good));
    ASSERT_TRUE(
        good.call({MsgType::SendRcv, {"TEST01", "T01 ", requestRecord(InquiryKind::Tag, "ABC1234")}}, f));
    EXPECT_EQ(f.type, MsgType::Record);
}

// Version-1 clients are answered in version 1; version-2 answers carry the
// request's id.
TEST_F(HostServerTest, AnswersComeInTheRequestsVersionWithItsId) {
    RawClient c;
    ASSERT_TRUE(c.connect(m_host->port()));
    // A version-1 logon. The raw bytes are read first so the answer's version byte, at index 2 of
    // the header, can be checked before the frame is parsed from the same bytes.
    Frame logonV1{MsgType::Logon, {"TEST01", "TESTER", "SECRET1", "ANY"}};
    logonV1.version = wire::kVersion1;
    c.socket.write(wire::encode(logonV1));
    QByteArray raw;
    while (raw.size() < wire::kHeaderSize1 && c.socket.waitForReadyRead(5000))
        raw += c.socket.readAll();
    ASSERT_GE(raw.size(), wire::kHeaderSize1);
    EXPECT_EQ(raw.at(2), char(1));
    FrameReader r;
    r.feed(raw);
    Frame f;
    // Keeps feeding until the reader has a whole frame; if the socket goes quiet first, f keeps
    // its default and the type check below fails.
    while (r.next(f) == FrameReader::Status::NeedMore && c.socket.waitForReadyRead(5000))
        r.feed(c.socket.readAll());
    ASSERT_EQ(f.type, MsgType::Ok);
    EXPECT_EQ(f.version, wire::kVersion1);
    const QByteArray token = f.field(0);

    // Requests with no version set, carrying id 77 and an id near the 32-bit maximum, must be
    // answered in version 2 with the same id.
    for (std::uint32_t id : {77u, 0xFFFFFFF0u}) {
        Frame open{MsgType::Open, {token, "TESTER", "ANY"}};
        open.id = id;
        ASSERT_TRUE(c.call(open, f));
        EXPECT_EQ(f.type, MsgType::Ok);
        EXPECT_EQ(f.version, wire::kVersion2);
        EXPECT_EQ(f.id, id);
    }
    // Switching back to version 1 on the same connection gets a version-1 answer, so the answer's
    // version follows each request, not the connection.
    Frame inquiry{MsgType::SendRcv, {"TEST01", "T01 ", requestRecord(InquiryKind::Tag, "ABC1234")}};
    inquiry.version = wire::kVersion1;
    ASSERT_TRUE(c.call(inquiry, f));
    EXPECT_EQ(f.type, MsgType::Record);
    EXPECT_EQ(f.version, wire::kVersion1);
}

TEST(HostServerTimeouts, AbandonedConnectionsAreClosed) {
    // No --data is given, so the DEMO01 logons below rely on the data the server loads without it;
    // --idle-timeout 1 sets the short limit these connections hit.
    HostSimProcess host({QStringLiteral("--idle-timeout"), QStringLiteral("1")});
    // A frame trickled in a byte at a time is held to its deadline from the
    // first byte, however often the bytes come.
    RawClient trickle;
    ASSERT_TRUE(trickle.connect(host.port()));
    const QByteArray slow = wire::encode({MsgType::Logon, {"DEMO01", "DEMO", "DEMO1", "A LONG ACCESS STRING"}});
    qsizetype sent = 0;
    // One byte per pass, with waitForDisconnected(250) serving both as the pause and as the check
    // for the server hanging up; the loop ends early once the connection drops.
    for (; sent < slow.size() && trickle.socket.state() == QAbstractSocket::ConnectedState; ++sent) {
        trickle.socket.write(slow.mid(sent, 1));
        trickle.socket.waitForBytesWritten(1000);
        trickle.socket.waitForDisconnected(250);
    }
    // Fewer bytes than the frame holds were sent: the deadline ran from the first byte and cut the
    // trickle off.
    EXPECT_LT(sent, slow.size());
    EXPECT_TRUE(trickle.closedByPeer());
    RawClient idle, half, open;
    ASSERT_TRUE(idle.connect(host.port()));
    ASSERT_TRUE(half.connect(host.port()));
    // Five bytes of a Close frame leave a header unfinished.
    half.socket.write(wire::encode({MsgType::Close, {}}).left(5));
    ASSERT_TRUE(half.socket.waitForBytesWritten(1000));
    ASSERT_TRUE(open.connect(host.port()));
    Frame f;
    ASSERT_TRUE(open.call({MsgType::Logon, {"DEMO01", "DEMO", "DEMO1", "X"}}, f)); // then it falls silent
    // The three quiet connections, each in a different state, must all be closed within ten
    // seconds.
    EXPECT_TRUE(idle.closedByPeer(10000));
    EXPECT_TRUE(half.closedByPeer(10000));
    EXPECT_TRUE(open.closedByPeer(10000));
    // A new connection is still accepted and served after the timeouts.
    RawClient fresh;
    ASSERT_TRUE(fresh.connect(host.port()));
    ASSERT_TRUE(fresh.call({MsgType::Logon, {"DEMO01", "DEMO", "DEMO1", "X"}}, f));
    EXPECT_EQ(f.type, MsgType::Ok);
}

TEST_F(HostServerTest, ServesManyWorkstationsAtOnce) {
    constexpr int kClients = 12;
    constexpr int kExchanges = 40;
    std::atomic<int> replies{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    const int port = m_host->port();
    for (int t = 0; t < kClients; ++t) {
        // Each thread creates and uses its own socket, so no socket crosses threads; the counters
        // are atomic because every thread updates them.
        threads.emplace_back([&, t] {
            RawClient c;
            if (!c.connect(port) || !openSession(c)) {
                ++failures;
                return;
            }
            // Each client's control number comes back in its own replies.
            const QByteArray control = "C" + QByteArray::number(t);
            for (int i = 0; i < kExchanges; ++i) {
                Frame f;
                const bool ok =
                    c.call({MsgType::SendRcv,
                            {"TEST01", "T01 ",
                             requestRecord(InquiryKind::Vin, "1ZA12345678901234", "TEST01", control)}},
                           f);
                // Success needs a Record whose group 3 item 1 is this thread's control number;
                // anything else counts as a failure.
                if (ok && f.type == MsgType::Record && RecordText::parse(f.field(0)).item(3, 1) == control)
                    ++replies;
                else
                    ++failures;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
    // 12 clients times 40 exchanges gives 480 expected replies.
    EXPECT_EQ(replies.load(), kClients * kExchanges);
}

int main(int argc, char** argv) {
    // The environment is set before QCoreApplication is created, and QProcess children inherit it,
    // so the lum-hostsim servers also see the temporary folder as LUM_COMMON_APPDATA. root is
    // declared first so its folder outlives the test run, and the application object is what lets
    // HostSimProcess find lum-hostsim through applicationDirPath.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir root;
    qputenv("LUM_COMMON_APPDATA", root.path().toLocal8Bit());
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
