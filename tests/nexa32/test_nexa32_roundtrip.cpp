// The whole road of a request and its reply: the program's layout engine
// formats an inquiry row, the host library carries it to the host (server
// and demo), and the reply is parsed back over the header and inquiry rows.
#include "NexaFixture.h"

#include <LumData.h>
#include <LumTbls.h>
#include <TN_parse.h>

#include <QDate>
#include <QDir>

using tabledb::Table;

namespace {

class RoundTripBase : public NexaFixture {
protected:
    // Selects the host, then creates the DATA and TBLS folders and the inquiry and staging tables
    // that exchange opens; it must run before any exchange.
    void prepare(HostMode mode) {
        useHost(mode);
        m_dataDir = m_root.path() + QStringLiteral("/DATA/");
        const QString tbls = m_root.path() + QStringLiteral("/TBLS/");
        QDir().mkpath(tbls);
        TdmTNLumData(m_dataDir, tbls).EnsureInquiryTables();
        EnsureStagingTables(m_dataDir);
        parser.DateStyle = 'L';
    }

    // Formats the request of a new inquiry row, exchanges it and parses the
    // reply as reply processing does; returns the send result.
    unsigned char exchange(const QString& kind, const QString& value, int row, const char* cmf = "TEST01") {
        // Fresh tables on each call, so every exchange starts from a newly appended, unposted row
        // instead of the previous reply.
        header = std::make_unique<Table>();
        inquiry = std::make_unique<Table>();
        openRow(*header, kCommHdrTable);
        openRow(*inquiry, kInquiryTable);
        auto set = [](Table& t, const char* f, const QVariant& v) {
            t.fieldByName(QString::fromLatin1(f)).setValue(v);
        };
        set(*header, "ID", row);
        set(*header, "MachineCode", "A1B2C3D4");
        set(*header, "StateCode", "TN02");
        set(*header, "CompCode", QString::fromLatin1(cmf));
        set(*header, "TranType", "TINQ");
        set(*header, "Version", "V01");
        set(*header, "Reference", "TN999001");
        set(*inquiry, "CompanyCode", QString::number(row));
        set(*inquiry, "StateCode", "TN");
        set(*inquiry, "UserID", "TESTER");
        set(*inquiry, "InqID", kind + QLatin1Char(':') + value);
        set(*inquiry, "ControlNbr", "CTL1");
        set(*inquiry, "MachineCode", "A1B2C3D4");
        set(*inquiry, "DisplayType", kind);
        if (kind == QLatin1String("VIN"))
            set(*inquiry, "S2VIN", value);
        if (kind == QLatin1String("LIC")) {
            set(*inquiry, "S2PlateNumber", value);
            set(*inquiry, "S2PlatetypeColor", "PASS");
        }
        if (kind == QLatin1String("DLN"))
            set(*inquiry, "S2DLNumber", value);
        set(*inquiry, "S3ReferenceNumber", "CTL1");
        set(*inquiry, "S3Request", value);

        HostBuffer hb{};
        std::uint16_t len = 0;
        // Fills hb with the request and len with its length; only those len bytes are sent.
        FormatHostMessage(parser, LayoutInquiry, header.get(), inquiry.get(), hb, len);
        const unsigned char rc = send(QByteArray(hb.data(), len), cmf);
        // Any other result returns before parsing, leaving both rows appended but not posted.
        if (rc != NEXA_RC_REPLY)
            return rc;
        // The buffer is cleared first so request bytes beyond the reply's length do not stay
        // behind the copied reply.
        hb.fill('\0');
        std::memcpy(hb.data(), buffer.data(), length);
        // The reply header layout is read with no inquiry table. The inquiry layout is then read
        // over both rows, so header fields such as UserID and the inquiry fields come from the
        // same buffer.
        ParseHostMessage(parser, LayoutReplyHeader, header.get(), nullptr, hb, length);
        ParseHostMessage(parser, LayoutInquiry, header.get(), inquiry.get(), hb, length);
        // Both rows are written only after both parses.
        header->post();
        inquiry->post();
        return rc;
    }

    // After append the table sits on a new row, which exchange fills with setValue and later
    // posts.
    void openRow(Table& t, const char* name) {
        t.setFolder(m_dataDir);
        t.setTableName(QString::fromLatin1(name));
        t.open();
        t.append();
    }
    QString str(Table& t, const char* f) { return t.fieldByName(QString::fromLatin1(f)).asString(); }

    QString m_dataDir;
    TParse parser;
    std::unique_ptr<Table> header;
    std::unique_ptr<Table> inquiry;
};

// The same test runs once per HostMode. The base SetUp runs before prepare, so the fixture is
// ready when prepare uses it.
class RoundTrip : public RoundTripBase, public ::testing::WithParamInterface<HostMode> {
protected:
    void SetUp() override {
        RoundTripBase::SetUp();
        prepare(GetParam());
    }
};

TEST_P(RoundTrip, RepliesParseBackOverTheInquiryRow) {
    ASSERT_NE(logon(), 0);
    ASSERT_EQ(open(), NEXA_RC_OPEN);

    // Row 1 is a VIN inquiry; the expected values below are the fields the host fills from its
    // record for that VIN.
    ASSERT_EQ(exchange(QStringLiteral("VIN"), QStringLiteral("1ZA12345678901234"), 1), NEXA_RC_REPLY);
    EXPECT_TRUE(messages.boxes().empty()) << messages.texts().join('\n').toStdString();
    EXPECT_EQ(str(*header, "Status"), QStringLiteral("0"));
    EXPECT_EQ(header->fieldByName(QStringLiteral("ProcDate")).asDate(), QDate::currentDate());
    EXPECT_EQ(str(*header, "Reference"), QStringLiteral("TN999001"));
    EXPECT_EQ(str(*header, "UserID"), QStringLiteral("TESTER"));
    EXPECT_EQ(str(*inquiry, "S3ReferenceNumber"), QStringLiteral("CTL1"));
    EXPECT_EQ(str(*inquiry, "S4TitleNumber"), QStringLiteral("712345678"));
    EXPECT_EQ(str(*inquiry, "S4DateTitleEstablished"), QStringLiteral("20190315"));
    EXPECT_EQ(str(*inquiry, "S4ExpirationDate"), QStringLiteral("20261130"));
    EXPECT_EQ(str(*inquiry, "S4VehicleColor"), QStringLiteral("BLU"));
    EXPECT_EQ(str(*inquiry, "S4MotorPower"), QStringLiteral("G"));
    EXPECT_EQ(str(*inquiry, "S5OwnerNameAndDL"), QStringLiteral("TESTOWNER ALVEN:123456789"));
    EXPECT_EQ(str(*inquiry, "S6Date1stLien"), QStringLiteral("20190320"));
    EXPECT_EQ(str(*inquiry, "S6CodeName1stLienholder"), QStringLiteral("1001 FIRST SAMPLE BANK"));
    EXPECT_EQ(str(*inquiry, "S6Amount1stLien"), QStringLiteral("KY"));
    EXPECT_EQ(str(*inquiry, "S7DescCondition1"), QStringLiteral("REBUILT"));
    EXPECT_EQ(str(*inquiry, "S8Message1"), QStringLiteral("TEST VEHICLE"));

    // The plate inquiry must return the same vehicle, linked by its VIN.
    ASSERT_EQ(exchange(QStringLiteral("LIC"), QStringLiteral("ABC1234"), 2), NEXA_RC_REPLY);
    EXPECT_EQ(str(*inquiry, "S2PlatetypeColor"), QStringLiteral("PASS"));
    EXPECT_EQ(str(*inquiry, "S4VIN"), QStringLiteral("1ZA12345678901234"));
    EXPECT_EQ(str(*inquiry, "S4LicenseNumber"), QStringLiteral("ABC1234"));

    ASSERT_EQ(exchange(QStringLiteral("DLN"), QStringLiteral("987654321"), 3), NEXA_RC_REPLY);
    EXPECT_EQ(str(*inquiry, "S5FirstOwnerType"), QStringLiteral("VAL"));
    EXPECT_EQ(str(*inquiry, "S5SecondOwnerType"), QStringLiteral("SUS"));
    EXPECT_EQ(str(*inquiry, "S5FirstOwnerDOB"), QStringLiteral("05/06/1990"));
    EXPECT_EQ(str(*inquiry, "S7DescCondition1"), QStringLiteral("CORRECTIVE LENSES"));

    // Plate F2 still yields a reply, but with header Status 2 instead of 0, and must raise no
    // message box.
    ASSERT_EQ(exchange(QStringLiteral("LIC"), QStringLiteral("F2"), 4), NEXA_RC_REPLY);
    EXPECT_EQ(str(*header, "Status"), QStringLiteral("2"));
    EXPECT_TRUE(messages.boxes().empty()) << messages.texts().join('\n').toStdString();
}

// The demo host runs with its built-in data set: demoData is cleared and saved in SetUp, before
// the test logs on.
class DemoRoundTrip : public RoundTripBase {
protected:
    void SetUp() override {
        RoundTripBase::SetUp();
        prepare(HostMode::Demo);
        nexa::Settings s = nexa::Settings::load();
        s.demoData.clear(); // the built-in data set
        ASSERT_TRUE(s.save());
    }
};

// Each exchange takes the next row number, starting at 10. Twelve vehicles with two inquiries
// each, plus six licences, use rows 10 to 39.
TEST_F(DemoRoundTrip, GeneratedRepliesFitTheInquiryRow) {
    ASSERT_NE(logon("DEMO01", "DEMO", "DEMO1"), 0);
    ASSERT_EQ(open("DEMO"), NEXA_RC_OPEN);
    // The expected values come from the same generated data the demo host answers from, so every
    // field checked must survive formatting, transport and parsing.
    const hostsim::HostData demo = hostsim::generateDemoData();
    int row = 10;
    for (int i = 0; i < 12; ++i) {
        const hostsim::HostVehicle& v = demo.vehicles.at(i);
        ASSERT_EQ(exchange(QStringLiteral("VIN"), v.vin, row++, "DEMO01"), NEXA_RC_REPLY);
        EXPECT_EQ(str(*header, "Status"), QStringLiteral("0"));
        EXPECT_EQ(str(*inquiry, "S4VIN"), v.vin);
        EXPECT_EQ(str(*inquiry, "S4DateTitleEstablished"), v.titleDate);
        ASSERT_EQ(exchange(QStringLiteral("LIC"), v.plate, row++, "DEMO01"), NEXA_RC_REPLY);
        EXPECT_EQ(str(*inquiry, "S4VIN"), v.vin);
    }
    for (int i = 0; i < 6; ++i) {
        const hostsim::HostLicence& l = demo.licences.at(i);
        ASSERT_EQ(exchange(QStringLiteral("DLN"), l.number, row++, "DEMO01"), NEXA_RC_REPLY);
        // The owner field is expected as the licence name, a colon, then the licence number.
        EXPECT_EQ(str(*inquiry, "S5OwnerNameAndDL"), l.name + QLatin1Char(':') + l.number);
    }
    EXPECT_TRUE(messages.boxes().empty()) << messages.texts().join('\n').toStdString();
}

// Runs RoundTrip against both the server and the demo host; modeName supplies the name for each
// instance.
INSTANTIATE_TEST_SUITE_P(Hosts, RoundTrip, ::testing::Values(HostMode::Server, HostMode::Demo), modeName);

} // namespace
