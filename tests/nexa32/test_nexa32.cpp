// The host communications library against a real lum-hostsim process and
// against its built-in demo host: logon, exchanges, staged faults, time-outs,
// password change, host messages and the library's own windows.
#include "NexaFixture.h"

#include "HostCases.h"
#include "HostRecord.h"
#include "MisbehavingHost.h"

#include <QElapsedTimer>

#include <QCheckBox>
#include <QProcess>
#include <QSettings>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

using hostsim::RecordText;

// Runs each test below twice, once per HostMode, as named by the suite instantiation; every test
// sees the same host data set through a real server process or through the demo host.
class NexaExchange : public NexaFixture, public ::testing::WithParamInterface<HostMode> {
protected:
    // The base SetUp must run first: it makes the data root, resets the client and writes the data
    // file that useHost names in the saved settings.
    void SetUp() override {
        NexaFixture::SetUp();
        useHost(GetParam());
    }
};

TEST_P(NexaExchange, LogonAcceptedAndRefusedNeverWritingThePassword) {
    // A wrong password gives 0 and exactly one error box with the host's refusal text.
    EXPECT_EQ(logon("TEST01", "TESTER", "WRONGPW"), 0);
    ASSERT_EQ(messages.boxes().size(), 1u);
    EXPECT_EQ(messages.boxes()[0].type, lum::MsgType::Error);
    EXPECT_EQ(messages.boxes()[0].text,
              QStringLiteral("The host refused the logon. The user ID or the password is not correct."));
    // An unknown CMF is refused too, and its box names that CMF.
    EXPECT_EQ(logon("NOSUCH", "TESTER", "SECRET1"), 0);
    EXPECT_TRUE(messages.texts().last().contains(QStringLiteral("NOSUCH is not known")));
    // Both logons above were refused, so there is no logged-on user and open fails.
    EXPECT_EQ(open(), NEXA_RC_COMM_FAILURE); // nobody logged on
    EXPECT_EQ(NexaMessagePending(), 0);

    // Clears the two earlier boxes so the check below sees only what the accepted logon shows.
    messages.clear();
    EXPECT_NE(logon(), 0);
    EXPECT_TRUE(messages.boxes().empty());
    // Turns off the client's auto-authentication flag; the following checks show that pending
    // messages, open and an exchange still work after it.
    NexaDisableAutoAuthentication();
    EXPECT_FALSE(nexa::Client::instance().autoAuthentication());
    EXPECT_EQ(NexaMessagePending(), 1);
    ASSERT_EQ(open(), NEXA_RC_OPEN);
    EXPECT_EQ(send(requestRecord(InquiryKind::Vin, "1ZA12345678901234")), NEXA_RC_REPLY);
    NexaLumHostClose();

    // anyFileHolds skips the host's own data set, so neither password may appear in any other file
    // under the root, including the log.
    EXPECT_FALSE(anyFileHolds("SECRET1"));
    EXPECT_FALSE(anyFileHolds("WRONGPW"));
    QFile log(nexa::logPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    // The log still records each outcome by CMF and user, without the password.
    EXPECT_TRUE(text.contains("Logon CMF TEST01 user TESTER: accepted"));
    EXPECT_TRUE(text.contains("Logon CMF TEST01 user TESTER: refused"));
}

TEST_P(NexaExchange, VinTagAndLicenceExchanges) {
    ASSERT_NE(logon(), 0);
    ASSERT_EQ(open(), NEXA_RC_OPEN);

    ASSERT_EQ(send(requestRecord(InquiryKind::Vin, "1ZA12345678901234")), NEXA_RC_REPLY);
    // The reply ends in '%', and the byte just past it is zero; send zero-filled the whole buffer
    // before the call.
    ASSERT_GT(length, 0);
    EXPECT_EQ(buffer[length - 1], '%');
    EXPECT_EQ(buffer[length], '\0');
    RecordText r = RecordText::parse(reply());
    // Group 1 item 7 is where every test reads the host's status; "0" is the status for a found
    // vehicle.
    EXPECT_EQ(r.item(1, 7), "0");
    EXPECT_EQ(r.item(4, 2), "20190315");
    EXPECT_EQ(r.item(5, 5), "TESTOWNER ALVEN:123456789");

    ASSERT_EQ(send(requestRecord(InquiryKind::Tag, "ABC1234")), NEXA_RC_REPLY);
    r = RecordText::parse(reply());
    EXPECT_EQ(r.item(2, 2), "ABC1234");
    EXPECT_EQ(r.item(4, 15), "1ZA12345678901234");

    ASSERT_EQ(send(requestRecord(InquiryKind::Licence, "987654321")), NEXA_RC_REPLY);
    r = RecordText::parse(reply());
    EXPECT_EQ(r.item(5, 3), "VAL");
    EXPECT_EQ(r.item(5, 4), "SUS");

    // Unknown values still get a reply record, with the host's status.
    ASSERT_EQ(send(requestRecord(InquiryKind::Tag, "NOPLATE")), NEXA_RC_REPLY);
    // An unknown plate still gives result REPLY, with status "1" in the record and no message box.
    EXPECT_EQ(RecordText::parse(reply()).item(1, 7), "1");
    EXPECT_TRUE(messages.boxes().empty());

    NexaLumHostClose();
    // After Close the session is gone, so an exchange fails without a new open.
    EXPECT_EQ(send(requestRecord(InquiryKind::Tag, "ABC1234")), NEXA_RC_COMM_FAILURE); // session closed
}

TEST_P(NexaExchange, StagedFaultsGiveTheirResultsAndTheSessionRecovers) {
    ASSERT_NE(logon(), 0);
    ASSERT_EQ(open(), NEXA_RC_OPEN);
    // Each plate stages one fault in the host data; a null status means no record to check, and ""
    // means FNONE's reply has an empty status item.
    const struct {
        const char* plate;
        unsigned char result;
        const char* status; // for a reply record
    } cases[] = {
        {"F2", NEXA_RC_REPLY, "2"},
        {"FA", NEXA_RC_REPLY, "A"},
        {"F9", NEXA_RC_REPLY, "9"},
        {"F6", NEXA_RC_REPLY, "6"},
        {"F3", NEXA_RC_REPLY, "3"},
        {"FNONE", NEXA_RC_REPLY, ""},
        {"FQ", NEXA_RC_REPLY, "Q"},
        {"FMSG", NEXA_RC_HOST_MESSAGE, nullptr},
        {"FDROP", NEXA_RC_RECEIVE_ERROR, nullptr},
        {"FGARB", NEXA_RC_RECEIVE_ERROR, nullptr},
        {"FOVER", NEXA_RC_RECEIVE_ERROR, nullptr},
    };
    // After every staged fault an ordinary exchange must give REPLY, so no fault leaves the
    // session unusable.
    for (const auto& c : cases) {
        EXPECT_EQ(send(requestRecord(InquiryKind::Tag, c.plate)), c.result) << c.plate;
        if (c.status) {
            EXPECT_EQ(RecordText::parse(reply()).item(1, 7), c.status) << c.plate;
        }
        // Whatever happened, the next exchange works.
        EXPECT_EQ(send(requestRecord(InquiryKind::Tag, "ABC1234")), NEXA_RC_REPLY) << "after " << c.plate;
    }
    // A host message: zero-terminated text from byte 6.
    ASSERT_EQ(send(requestRecord(InquiryKind::Tag, "FMSG")), NEXA_RC_HOST_MESSAGE);
    // The 24-character text starts at byte 6 and is zero-terminated, so length comes to 6 + 24 =
    // 30.
    EXPECT_STREQ(buffer.data() + 6, "HOST IS BUSY. TRY LATER.");
    EXPECT_EQ(length, 6 + std::strlen("HOST IS BUSY. TRY LATER."));
    // A request the host does not serve is answered with a host message.
    EXPECT_EQ(send(requestRecord(InquiryKind::Vin, "1ZA12345678901234", "OTHER1")), NEXA_RC_HOST_MESSAGE);
}

TEST_P(NexaExchange, SlowHostTimesOutAndBadRequestsAreRefused) {
    ASSERT_NE(logon(), 0);
    // Logged on but not opened: the exchange fails as a communications failure.
    EXPECT_EQ(send(requestRecord(InquiryKind::Tag, "ABC1234")), NEXA_RC_COMM_FAILURE); // not open yet
    // Open is tied to the logged-on user; another user ID is refused.
    EXPECT_EQ(open("SOMEONE"), NEXA_RC_COMM_FAILURE); // not the logged-on user
    ASSERT_EQ(open(), NEXA_RC_OPEN);

    // FSLOW answers later than the 3000 ms reply time-out useHost set, so the call gives receive
    // error, and the next exchange still works.
    EXPECT_EQ(send(requestRecord(InquiryKind::Tag, "FSLOW")), NEXA_RC_RECEIVE_ERROR);
    EXPECT_EQ(send(requestRecord(InquiryKind::Tag, "ABC1234")), NEXA_RC_REPLY);

    // A zero length, a length one past the buffer size, and null pointers each give transmit
    // error.
    unsigned short zero = 0;
    EXPECT_EQ(NexaLumHostSendRcv(buffer.data(), &zero, NexaShortString("TEST01"), NexaShortString("T01 ")),
              NEXA_RC_TRANSMIT_ERROR);
    unsigned short tooLong = NEXA_BUFFER_SIZE + 1;
    EXPECT_EQ(NexaLumHostSendRcv(buffer.data(), &tooLong, NexaShortString("TEST01"), NexaShortString("T01 ")),
              NEXA_RC_TRANSMIT_ERROR);
    EXPECT_EQ(NexaLumHostSendRcv(nullptr, &zero, nullptr, nullptr), NEXA_RC_TRANSMIT_ERROR);
    // None of those bad calls harms the open session.
    EXPECT_EQ(send(requestRecord(InquiryKind::Tag, "ABC1234")), NEXA_RC_REPLY);
}

TEST_P(NexaExchange, PasswordChangeInTheLibraryDialog) {
    ASSERT_NE(logon("TEST01", "PWUSER", "OLDPW1"), 0);
    const NexaShortString cmf("TEST01"), access("ACCESS"), user("PWUSER");

    // whenModal polls every 10 ms; its timer fires inside the dialog's modal loop, so it acts
    // while NexaLumHostUpdatePw is still running.
    whenModal(QStringLiteral("NexaPasswordDialog"),
              [](QWidget* w) { w->findChild<QPushButton*>(QStringLiteral("cmdCancel"))->click(); });
    // Cancel returns 0 and leaves the password as it was.
    EXPECT_EQ(NexaLumHostUpdatePw(cmf, access, user), 0);

    // All four attempts happen in one showing of the dialog: three are refused with a box each
    // while the dialog stays up, and the fourth succeeds.
    whenModal(QStringLiteral("NexaPasswordDialog"), [this](QWidget* w) {
        auto fill = [w](const char* oldPw, const char* newPw, const char* confirm) {
            w->findChild<QLineEdit*>(QStringLiteral("edtOldPassword"))->setText(QString::fromLatin1(oldPw));
            w->findChild<QLineEdit*>(QStringLiteral("edtNewPassword"))->setText(QString::fromLatin1(newPw));
            w->findChild<QLineEdit*>(QStringLiteral("edtConfirmPassword"))
                ->setText(QString::fromLatin1(confirm));
            w->findChild<QPushButton*>(QStringLiteral("cmdOK"))->click();
        };
        fill("OLDPW1", "NEWPW1", "NEWPW2"); // confirmation differs: stays open
        fill("OLDPW1", "AB", "AB");         // too short: stays open
        fill("WRONG1", "NEWPW1", "NEWPW1"); // the host refuses: stays open
        ASSERT_EQ(messages.boxes().size(), 3u);
        EXPECT_TRUE(w->isVisible());
        fill("OLDPW1", "NEWPW1", "NEWPW1");
    });
    EXPECT_EQ(NexaLumHostUpdatePw(cmf, access, user), NEXA_RC_PASSWORD_UPDATED);
    // The third box is the host's refusal of the wrong old password; no box is added by the
    // success.
    ASSERT_EQ(messages.boxes().size(), 3u);
    EXPECT_EQ(
        messages.boxes()[2].text,
        QStringLiteral("The host refused the new password: The user ID or the old password is not correct."));

    messages.clear();
    // After the change the old password is refused and the new one accepted.
    EXPECT_EQ(logon("TEST01", "PWUSER", "OLDPW1"), 0);
    EXPECT_NE(logon("TEST01", "PWUSER", "NEWPW1"), 0);
    // Neither password may be written to any file under the root.
    EXPECT_FALSE(anyFileHolds("NEWPW1"));
    EXPECT_FALSE(anyFileHolds("OLDPW1"));
}

TEST_P(NexaExchange, HostMessagesAreStoredShownAndMarkedRead) {
    ASSERT_NE(logon(), 0);
    // One logon as TESTER leaves its messages unread, so pending reports 1.
    ASSERT_EQ(NexaMessagePending(), 1);
    QStringList shown;
    whenModal(QStringLiteral("NexaMessagesDialog"), [&shown](QWidget* w) {
        auto* list = w->findChild<QListWidget*>(QStringLiteral("lstMessages"));
        for (int i = 0; i < list->count(); ++i)
            shown.append(list->item(i)->text());
        w->findChild<QPushButton*>(QStringLiteral("cmdClose"))->click();
    });
    // NexaViewMsg returns 1 once the dialog has shown the two stored messages; showing them marks
    // them read, so pending drops to 0.
    EXPECT_EQ(NexaViewMsg(), 1);
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown[0].endsWith(QStringLiteral("SECOND TEST MESSAGE"))); // newest first
    EXPECT_EQ(NexaMessagePending(), 0);

    // A new logon brings no message twice; the store keeps the old ones.
    ASSERT_NE(logon(), 0);
    // The host's messages from this second logon are not stored again, and the store still lists
    // the same two for TESTER.
    EXPECT_EQ(NexaMessagePending(), 0);
    EXPECT_EQ(nexa::messages::forUser(QStringLiteral("TEST01"), QStringLiteral("TESTER")).size(), 2);
    // Messages belong to their user.
    ASSERT_NE(logon("TEST01", "PWUSER", "OLDPW1"), 0);
    // PWUSER has its own unread message, untouched by TESTER's reading.
    EXPECT_EQ(NexaMessagePending(), 1);
}

// modeName turns the parameter into the suffix "Server" or "Demo" in each test's name.
INSTANTIATE_TEST_SUITE_P(Hosts, NexaExchange, ::testing::Values(HostMode::Server, HostMode::Demo), modeName);

// Tests without a parameter; each picks its own host, and some start their own host servers.
class NexaLibrary : public NexaFixture {};

TEST_F(NexaLibrary, ServerNotRunningGivesCommunicationsFailure) {
    useHost(HostMode::Server);
    ASSERT_NE(logon(), 0);
    // Stopping the server after a good logon makes open, exchange and a new logon all fail; only
    // that logon shows a box.
    m_server->stop();
    EXPECT_EQ(open(), NEXA_RC_COMM_FAILURE);
    EXPECT_EQ(send(requestRecord(InquiryKind::Tag, "ABC1234")), NEXA_RC_COMM_FAILURE);
    EXPECT_EQ(logon(), 0);
    ASSERT_EQ(messages.boxes().size(), 1u);
    EXPECT_TRUE(messages.boxes()[0].text.startsWith(QStringLiteral("The logon could not be checked.")));
}

TEST_F(NexaLibrary, LostServerMidSessionGivesFailureResults) {
    useHost(HostMode::Server);
    ASSERT_NE(logon(), 0);
    ASSERT_EQ(open(), NEXA_RC_OPEN);
    ASSERT_EQ(send(requestRecord(InquiryKind::Tag, "ABC1234")), NEXA_RC_REPLY);
    m_server->stop();
    // Which of three failures the first call sees depends on where the lost connection is noticed;
    // the call after it finds the session already gone.
    const unsigned char rc = send(requestRecord(InquiryKind::Tag, "ABC1234"));
    EXPECT_TRUE(rc == NEXA_RC_RECEIVE_ERROR || rc == NEXA_RC_TRANSMIT_ERROR || rc == NEXA_RC_COMM_FAILURE)
        << int(rc);
    EXPECT_EQ(send(requestRecord(InquiryKind::Tag, "ABC1234")), NEXA_RC_COMM_FAILURE);
}

// Whatever a host sends out of turn, no call returns a record that answers
// another request: the answer must carry its request's id, and anything more
// drops the connection (result 6); the next call connects afresh.
TEST_F(NexaLibrary, RepliesFromAMisbehavingHostReachOnlyTheirOwnInquiry) {
    hostsim::HostData data;
    ASSERT_TRUE(hostsim::parseHostData(kTestHostData, data, nullptr));
    constexpr int kReplyTimeoutMs = 500;
    // lateMs is twice the 500 ms reply time-out, so a LATE reply arrives only after the library
    // has given up on it.
    MisbehavingHost host(data, 2 * kReplyTimeoutMs);
    nexa::Settings s;
    s.host = nexa::Settings::Host::Server;
    s.port = host.port();
    s.replyTimeoutMs = kReplyTimeoutMs;
    ASSERT_TRUE(s.save());
    ASSERT_NE(logon(), 0);
    ASSERT_EQ(open(), NEXA_RC_OPEN);

    // SURPLUS and DUP put an extra frame on the wire, which the library may meet during that step
    // or during the next one; both steps are therefore allowed either outcome.
    constexpr int kEither = -1; // its own record or 6, by how the bytes arrive
    const struct {
        const char* control;
        int result;
    } steps[] = {
        {"N1", NEXA_RC_REPLY},    {"N2", NEXA_RC_REPLY},   {"SURPLUS", kEither},
        {"N3", kEither},          {"N4", NEXA_RC_REPLY},   {"DUP", kEither},
        {"N5", kEither},          {"N6", NEXA_RC_REPLY},   {"STALE", NEXA_RC_RECEIVE_ERROR},
        {"N7", NEXA_RC_REPLY},    {"AHEAD", NEXA_RC_RECEIVE_ERROR}, {"N8", NEXA_RC_REPLY},
        {"NOID", NEXA_RC_RECEIVE_ERROR}, {"N9", NEXA_RC_REPLY}, {"LATE", NEXA_RC_RECEIVE_ERROR},
        {"N10", NEXA_RC_REPLY},   {"N11", NEXA_RC_REPLY},
    };
    // Every non-REPLY result must be receive error, counted here.
    int sixes = 0;
    for (const auto& step : steps) {
        // Each inquiry asks for another value, so a reply names its request twice.
        const QByteArray control(step.control);
        // N1 and N5 ask for ABC1234, every other step for "P" plus its control, e.g. "PSTALE", and
        // each reply must name both its own control and its own plate.
        const QByteArray plate = control == "N1" || control == "N5" ? "ABC1234" : "P" + control;
        const unsigned char rc = send(requestRecord(InquiryKind::Tag, plate, "TEST01", control));
        if (rc == NEXA_RC_REPLY) {
            const RecordText r = RecordText::parse(reply());
            EXPECT_EQ(r.item(3, 1), control) << "a reply for another request at " << step.control;
            EXPECT_EQ(r.item(2, 2), plate) << step.control;
        } else {
            EXPECT_EQ(rc, NEXA_RC_RECEIVE_ERROR) << step.control;
            ++sixes;
        }
        if (step.result != kEither) {
            EXPECT_EQ(rc, step.result) << step.control;
        }
    }
    // STALE, AHEAD, NOID and LATE must each give 6, so there are at least 4; SURPLUS or DUP may
    // add more.
    EXPECT_GE(sixes, 4);
    QFile log(nexa::logPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // A dropped connection caused by a foreign frame is logged with this text.
    EXPECT_TRUE(log.readAll().contains("out of step with the host"));
}

// A host that never acknowledges Close holds the caller a moment, not for
// the reply time-out.
TEST_F(NexaLibrary, CloseDoesNotWaitForAHangingHost) {
    hostsim::HostData data;
    ASSERT_TRUE(hostsim::parseHostData(kTestHostData, data, nullptr));
    // lateMs is 0 because no inquiry here uses LATE.
    MisbehavingHost host(data, 0);
    // serve reads hangOnClose when a Close arrives, so setting it after construction still takes
    // effect.
    host.hangOnClose = true;
    nexa::Settings s;
    s.host = nexa::Settings::Host::Server;
    s.port = host.port();
    // A one-minute reply time-out, so a Close that waited for it would far exceed the 10 s bound
    // below.
    s.replyTimeoutMs = 60000;
    ASSERT_TRUE(s.save());
    ASSERT_NE(logon(), 0);
    ASSERT_EQ(open(), NEXA_RC_OPEN);
    ASSERT_EQ(send(requestRecord(InquiryKind::Tag, "ABC1234")), NEXA_RC_REPLY);
    QElapsedTimer t;
    t.start();
    NexaLumHostClose();
    EXPECT_LT(t.elapsed(), 10000); // far below the minute of the reply time-out
    QFile log(nexa::logPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("Close: no acknowledgement from the host"));
    // The session is over; a new one opens on a fresh connection.
    EXPECT_EQ(send(requestRecord(InquiryKind::Tag, "ABC1234")), NEXA_RC_COMM_FAILURE);
    ASSERT_EQ(open(), NEXA_RC_OPEN);
    EXPECT_EQ(send(requestRecord(InquiryKind::Tag, "ABC1234")), NEXA_RC_REPLY);
    // Cleared before the host goes out of scope; the hanging loop in serve also ends on m_stop,
    // which the destructor sets before joining.
    host.hangOnClose = false;
}

// Every named case of the built-in data set gives its documented result, with
// its data where the status allows, and the demo host and the server answer
// it alike.
TEST_F(NexaLibrary, NamedCasesAnswerAlikeOnTheDemoHostAndTheServer) {
    using hostsim::NamedCase;
    // With 1000 ms, every case marked slow must give receive error on both hosts.
    constexpr int kReplyTimeoutMs = 1000; // below the slow cases' delay: they give 6 here
    HostSimProcess server; // the built-in data set
    // One answer line per case for the server (index 0) and the demo host (index 1); the two lists
    // must match.
    QStringList answers[2];
    for (int mode = 0; mode < 2; ++mode) {
        nexa::Settings s;
        s.host = mode == 0 ? nexa::Settings::Host::Server : nexa::Settings::Host::Demo;
        s.port = server.port();
        s.replyTimeoutMs = kReplyTimeoutMs;
        ASSERT_TRUE(s.save());
        // Resets the client between modes, as SetUp does, before logging on with the newly saved
        // settings.
        nexa::Client::instance().reset();
        ASSERT_NE(logon("DEMO01", "DEMO", "DEMO1"), 0);
        ASSERT_EQ(open("DEMO"), NEXA_RC_OPEN);
        for (const NamedCase& c : hostsim::namedCases()) {
            const std::string where = (mode == 0 ? "server " : "demo ") + c.value.toStdString();
            // Logon cases are not inquiries; the staged logons are checked after the loop.
            if (c.by == NamedCase::By::Logon)
                continue;
            const InquiryKind kind = c.by == NamedCase::By::Vin   ? InquiryKind::Vin
                                     : c.by == NamedCase::By::Tag ? InquiryKind::Tag
                                                                  : InquiryKind::Licence;
            const unsigned char rc = send(requestRecord(kind, c.value.toLatin1(), "DEMO01"), "DEMO01");
            EXPECT_EQ(rc, c.slow ? NEXA_RC_RECEIVE_ERROR : c.result) << where;
            // Each answer starts with the value and the result, e.g. "STATUS2 0:", then lists the
            // reply's items.
            QString answer = QStringLiteral("%1 %2:").arg(c.value).arg(rc);
            if (rc == NEXA_RC_REPLY) {
                const RecordText r = RecordText::parse(reply());
                if (!c.noReply) {
                    EXPECT_EQ(r.item(1, 7), c.status.toLatin1()) << where;
                    // Status 2 and A carry no data; for the others the key item is 5.5 for a
                    // licence and 4.1 otherwise, and it must be non-empty exactly when data is
                    // allowed.
                    const bool withData = c.status != QLatin1String("2") && c.status != QLatin1String("A");
                    const QByteArray key = c.by == NamedCase::By::Licence ? r.item(5, 5) : r.item(4, 1);
                    EXPECT_EQ(!key.isEmpty(), withData) << where;
                }
                // The whole reply, but for the host's clock and its running number.
                for (int g = 1; g <= r.groupCount(); ++g)
                    for (int i = 1; i <= r.itemCount(g); ++i)
                        if (!(g == 1 && (i == 8 || i == 15 || i == 16)))
                            answer += QStringLiteral(" %1.%2=%3").arg(g).arg(i).arg(QString::fromLatin1(r.item(g, i)));
            } else if (rc == NEXA_RC_HOST_MESSAGE) {
                // For a host message the answer keeps its text from byte 6.
                answer += QString::fromLatin1(buffer.data() + 6);
            }
            answers[mode].append(answer);
        }
        // Closing ends the inquiry session before the staged logons, which log on again as other
        // users.
        NexaLumHostClose();

        // The staged logons.
        ASSERT_NE(logon("DEMO01", "NOOPEN", "NOOPEN1"), 0);
        // NOOPEN is accepted at logon, but its open is refused.
        EXPECT_EQ(open("NOOPEN"), NEXA_RC_COMM_FAILURE);
        // MSGAGAIN's message is pending again at every logon, even after markRead on the round
        // before.
        for (int round = 0; round < 2; ++round) {
            ASSERT_NE(logon("DEMO01", "MSGAGAIN", "MSGAGN1"), 0);
            EXPECT_EQ(NexaMessagePending(), 1) << "logon " << round;
            nexa::messages::markRead(QStringLiteral("DEMO01"), QStringLiteral("MSGAGAIN"));
            EXPECT_EQ(NexaMessagePending(), 0);
        }
    }
    // The server and the demo host must give identical lines, and more than 100 of them, so the
    // comparison covers the data set.
    EXPECT_EQ(answers[0], answers[1]);
    EXPECT_GT(answers[0].size(), 100);
}

TEST_F(NexaLibrary, FreshInstallUsesTheBuiltInDemoHost) {
    // The library's folder sits below the data root that SetUp named through LUM_COMMON_APPDATA.
    EXPECT_EQ(nexa::nexaDir(), m_root.path() + QStringLiteral("/TEST_NEXA32/NEXA32/"));
    // No settings file yet: the defaults are written and name the demo host.
    EXPECT_NE(logon("DEMO01", "DEMO", "DEMO1"), 0);
    QFile ini(nexa::nexaDir() + QStringLiteral("NEXA32.INI"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    // The first logon writes the default settings file, and its mode is Demo.
    EXPECT_TRUE(ini.readAll().contains("Mode = Demo"));
    ASSERT_EQ(open("DEMO"), NEXA_RC_OPEN);
    // The demo host answers from generateDemoData, so its first vehicle's VIN must give status 0.
    const hostsim::HostData demo = hostsim::generateDemoData();
    ASSERT_EQ(send(requestRecord(InquiryKind::Vin, demo.vehicles.first().vin.toLatin1(), "DEMO01"), "DEMO01"),
              NEXA_RC_REPLY);
    EXPECT_EQ(RecordText::parse(reply()).item(1, 7), "0");
    // The demo tag STATUS2 gives a reply whose status is "2".
    EXPECT_EQ(send(requestRecord(InquiryKind::Tag, "STATUS2", "DEMO01"), "DEMO01"), NEXA_RC_REPLY);
    EXPECT_EQ(RecordText::parse(reply()).item(1, 7), "2");

    // NexaSetDirectory moves the library's files.
    const QString other = m_root.path() + QStringLiteral("/elsewhere");
    NexaSetDirectory(NexaShortString(other.toStdString()));
    EXPECT_EQ(nexa::nexaDir(), other + QLatin1Char('/'));
    NexaSetDirectory(NexaShortString(""));
}

TEST_F(NexaLibrary, SettingsDialogLogViewerAndAboutBox) {
    nexa::log(QStringLiteral("first line of the log"));
    // Only the connect time-out is later checked; the dialog never touches it, so it must come
    // back as 2500.
    nexa::Settings odd;
    odd.connectTimeoutMs = 2500;
    odd.replyTimeoutMs = 1750;
    ASSERT_TRUE(odd.save());
    whenModal(QStringLiteral("NexaConfigDialog"), [](QWidget* w) {
        w->findChild<QRadioButton*>(QStringLiteral("rbServer"))->setChecked(true);
        w->findChild<QLineEdit*>(QStringLiteral("edtAddress"))->setText(QString());
        // OK with an empty address shows one box and leaves the dialog open for the second try.
        w->findChild<QPushButton*>(QStringLiteral("cmdOK"))->click(); // no address: refused, stays open
        w->findChild<QLineEdit*>(QStringLiteral("edtAddress"))->setText(QStringLiteral("127.0.0.1"));
        w->findChild<QSpinBox*>(QStringLiteral("spnPort"))->setValue(7555);
        w->findChild<QSpinBox*>(QStringLiteral("spnReplyTimeout"))->setValue(12250);
        w->findChild<QPushButton*>(QStringLiteral("cmdOK"))->click();
    });
    // OK returns 1 and saves server mode, port 7555 and the 12250 ms reply time-out.
    EXPECT_EQ(NexaConfiguration(), 1);
    ASSERT_EQ(messages.boxes().size(), 1u);
    EXPECT_EQ(messages.boxes()[0].text, QStringLiteral("Enter the address of the host server."));
    const nexa::Settings s = nexa::Settings::load();
    EXPECT_EQ(s.host, nexa::Settings::Host::Server);
    EXPECT_EQ(s.port, 7555);
    EXPECT_EQ(s.replyTimeoutMs, 12250);
    EXPECT_EQ(s.connectTimeoutMs, 2500); // untouched values come back as they were

    whenModal(QStringLiteral("NexaConfigDialog"), [](QWidget* w) {
        w->findChild<QRadioButton*>(QStringLiteral("rbDemo"))->setChecked(true);
        w->findChild<QPushButton*>(QStringLiteral("cmdCancel"))->click();
    });
    // Cancel returns 0 and saves nothing, so the mode stays Server though Demo was checked.
    EXPECT_EQ(NexaConfiguration(), 0);
    EXPECT_EQ(nexa::Settings::load().host, nexa::Settings::Host::Server); // nothing saved

    QString logText;
    whenModal(QStringLiteral("NexaLogDialog"), [&logText, this](QWidget* w) {
        logText = w->findChild<QPlainTextEdit*>(QStringLiteral("memLog"))->toPlainText();
        // Scripts a Yes for the question that Clear raises, so the log is emptied both in the
        // viewer and on disk.
        messages.answer(lum::mrYes);
        w->findChild<QPushButton*>(QStringLiteral("cmdClear"))->click();
        EXPECT_TRUE(w->findChild<QPlainTextEdit*>(QStringLiteral("memLog"))->toPlainText().isEmpty());
        w->findChild<QPushButton*>(QStringLiteral("cmdClose"))->click();
    });
    NexaViewLog();
    EXPECT_TRUE(logText.contains(QStringLiteral("first line of the log")));
    EXPECT_TRUE(logText.contains(QStringLiteral("Settings saved: host server 127.0.0.1:7555")));
    // After Clear the log file holds zero bytes.
    EXPECT_EQ(QFile(nexa::logPath()).size(), 0);

    messages.clear();
    NexaAbout();
    ASSERT_EQ(messages.boxes().size(), 1u);
    EXPECT_EQ(messages.boxes()[0].type, lum::MsgType::Information);
    EXPECT_EQ(messages.boxes()[0].caption, QStringLiteral("About Nexa32"));
}

#ifdef LUM_INI_WRITER
// Saving the library's settings while another program of the suite writes
// its own keys into the same file loses none of them.
TEST_F(NexaLibrary, SettingsSavedBesideAnotherWriterLoseNoKey) {
    ASSERT_TRUE(QDir().mkpath(nexa::nexaDir()));
    const QString file = nexa::nexaDir() + QStringLiteral("NEXA32.INI");
    QProcess writer;
    // The writer puts 300 keys, K0 to K299, under Writers in the same file while this process
    // saves its settings in a loop.
    writer.start(QStringLiteral(LUM_INI_WRITER), {"settings", file, "K", "300"});
    ASSERT_TRUE(writer.waitForStarted());
    nexa::Settings s;
    s.port = 7001;
    while (writer.state() != QProcess::NotRunning) {
        ASSERT_TRUE(s.save());
        // Lets QProcess notice the writer's exit so the loop can end.
        QCoreApplication::processEvents();
    }
    ASSERT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();
    QSettings back(file, QSettings::IniFormat);
    int missing = 0;
    // Every one of the 300 keys must survive the concurrent saves, and the library's port 7001 as
    // well.
    for (int i = 0; i < 300; ++i)
        if (!back.contains(QStringLiteral("Writers/K%1").arg(i))) ++missing;
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(nexa::Settings::load().port, 7001);
}
#endif

TEST_F(NexaLibrary, UnreadableSettingsAndDemoDataFailSafely) {
    // Out-of-range values are held to their bounds.
    QDir().mkpath(nexa::nexaDir());
    QFile ini(nexa::nexaDir() + QStringLiteral("NEXA32.INI"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // The port and the reply time-out lie outside their ranges, and the demo data path names no
    // file.
    ini.write("[host]\nmode=demo\nport=99999\nReplyTimeout=-5\nDemoData=/no/such/file.json\n");
    ini.close();
    const nexa::Settings s = nexa::Settings::load();
    // Loading clamps them: 99999 becomes 65535 and -5 becomes 100.
    EXPECT_EQ(s.port, 65535);
    EXPECT_EQ(s.replyTimeoutMs, 100);
    // A demo data set that cannot be read makes the host unreachable.
    EXPECT_EQ(logon(), 0);
    ASSERT_EQ(messages.boxes().size(), 1u);
    EXPECT_TRUE(messages.boxes()[0].text.contains(QStringLiteral("/no/such/file.json")));
}

// Eight programs logging on at once, ten times each, to a host that delivers
// its two messages at every logon: the one store keeps all 160.
TEST_F(NexaLibrary, MessageStoreKeepsEveryMessageOfProgramsLoggingOnAtOnce) {
    // HostSimProcess without arguments serves the built-in data set.
    HostSimProcess host; // the built-in data set, with its user MSGAGAIN
    nexa::Settings settings;
    settings.host = nexa::Settings::Host::Server;
    settings.port = host.port();
    ASSERT_TRUE(settings.save());
    constexpr int kPrograms = 8;
    constexpr int kLogons = 10;
    std::vector<std::unique_ptr<QProcess>> programs;
    for (int i = 0; i < kPrograms; ++i) {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Each worker logs on kLogons times into the same library folder and prints one line per
        // refused logon, then DONE.
        p->start(QStringLiteral(LUM_LOGON_WORKER),
                 {nexa::nexaDir(), QString::number(kLogons), QStringLiteral("DEMO01"), QStringLiteral("MSGAGAIN"),
                  QStringLiteral("MSGAGN1")});
        programs.push_back(std::move(p));
    }
    for (auto& p : programs) {
        // Each worker has up to 120 s; output of just DONE means none of its logons was refused.
        ASSERT_TRUE(p->waitForFinished(120000));
        EXPECT_EQ(p->readAllStandardOutput().trimmed(), QByteArray("DONE"));
    }
    // Each logon delivers two messages, so the store must hold 8 × 10 × 2 = 160.
    EXPECT_EQ(nexa::messages::forUser(QStringLiteral("DEMO01"), QStringLiteral("MSGAGAIN")).size(),
              kPrograms * kLogons * 2);
}
