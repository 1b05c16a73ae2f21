// The program as a clerk meets it on a desktop with a window manager: keys
// typed on the keyboard (xdotool), reaching whatever window and widget has
// the focus, and pictures of the screen. Pictures go to $LUM_SCREEN_OUT
// (default /tmp/tnoxa-desktop).
#include "DesktopSession.h"

#include <TableDb.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class Desktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString missing = DesktopSession::MissingTools();
        if (!missing.isEmpty()) GTEST_SKIP() << "not installed: " << missing.toStdString() << " (make deps installs them)";
        ASSERT_TRUE(m_root.isValid());
        m_env.insert(QStringLiteral("LUM_COMMON_APPDATA"), m_root.path());
        // A runtime folder of its own: the program runs once per user and
        // runtime folder, and other desktop tests may run at the same time.
        ASSERT_TRUE(m_runtime.isValid());
        QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        // The demo dealer, with its code row for CMF DEMO01.
        QProcess stock;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LUM_COMMON_APPDATA"), m_root.path());
        stock.setProcessEnvironment(env);
        stock.start(bin(QStringLiteral("tnoxa-demo-data")), {});
        ASSERT_TRUE(stock.waitForFinished(30000) && stock.exitCode() == 0) << stock.readAllStandardError().toStdString();
        m_session = std::make_unique<DesktopSession>();
        ASSERT_TRUE(m_session->ready()) << "Xvfb or openbox did not start";
    }

    static QString bin(const QString& name) { return QDir(QCoreApplication::applicationDirPath()).filePath(name); }
    static QString shotFile(const QString& name)
    {
        QString out = QString::fromLocal8Bit(qgetenv("LUM_SCREEN_OUT"));
        if (out.isEmpty()) out = QStringLiteral("/tmp/tnoxa-desktop");
        return QDir(out).filePath(name + QStringLiteral(".png"));
    }
    void shoot(const QString& name) { EXPECT_TRUE(m_session->shoot(shotFile(name))) << name.toStdString(); }

    // The folder of a table of the data root.
    QString folderOf(const QString& table) const
    {
        QDirIterator it(m_root.path(), {table}, QDir::Files, QDirIterator::Subdirectories);
        return it.hasNext() ? QFileInfo(it.next()).absolutePath() : QString();
    }
    QString settings() const
    {
        QFile f(m_root.filePath(QStringLiteral("TNOXA/TNCONFIG.INI")));
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
    }

    // Starts the program and logs on with the keyboard alone.
    void startAndLogOn(const QString& shotPrefix)
    {
        ASSERT_TRUE(m_session->start(bin(QStringLiteral("tnoxa")), m_env, m_root.path()));
        ASSERT_TRUE(m_session->waitForActive(QStringLiteral("^User Logon$")))
            << "active: " << m_session->activeTitle().toStdString();
        shoot(shotPrefix + QStringLiteral("-logon"));
        m_session->type(QStringLiteral("demo01"));
        m_session->keys({QStringLiteral("Tab")});
        m_session->type(QStringLiteral("demo"));
        m_session->keys({QStringLiteral("Tab")});
        m_session->type(QStringLiteral("demo1"));
        m_session->keys({QStringLiteral("Return")});
        ASSERT_TRUE(m_session->waitForActive(QStringLiteral("^Vuzidedod Ozozivi$")))
            << "active: " << m_session->activeTitle().toStdString();
        QThread::msleep(800);
    }

    // The inquiry list (Alt+I) and its entry window for a new inquiry (Alt+N).
    void openEntryWindow()
    {
        m_session->keys({QStringLiteral("alt+i")});
        QThread::msleep(800);
        m_session->keys({QStringLiteral("alt+n")});
        ASSERT_TRUE(m_session->waitForActive(QStringLiteral("^Vuzidedod Ozozivi Input Window$")))
            << "active: " << m_session->activeTitle().toStdString();
    }

    // File > Exit from the keyboard; the program ends by itself.
    void exitByKeyboard()
    {
        m_session->keys({QStringLiteral("alt+f"), QStringLiteral("x")});
        EXPECT_TRUE(m_session->programEnded()) << "the program is still running";
    }

    QTemporaryDir m_root;
    QTemporaryDir m_runtime;
    QProcessEnvironment m_env;
    std::unique_ptr<DesktopSession> m_session;
};

} // namespace

// Logon and exit without a mouse: the logon makes the demo dealer current,
// which the program keeps in its settings when it ends.
TEST_F(Desktop, LogonWithTheKeyboardAlone)
{
    startAndLogOn(QStringLiteral("1"));
    shoot(QStringLiteral("1-main"));
    exitByKeyboard();
    const QString ini = settings();
    EXPECT_TRUE(ini.contains(QStringLiteral("CMF=DEMO01"))) << ini.toStdString();
    EXPECT_TRUE(ini.contains(QStringLiteral("UserID=DEMO"))) << ini.toStdString();
    EXPECT_TRUE(ini.contains(QStringLiteral("CurrCompany=1"))) << ini.toStdString();
}

// An inquiry recorded without a mouse: the inquiry list with Alt+I, the
// entry window with Alt+N (it proposes the dealer's next control number),
// the VIN typed, Alt+S, and out again with Alt+X, Alt+X, Alt+F X.
TEST_F(Desktop, RecordAnInquiryWithTheKeyboardAlone)
{
    startAndLogOn(QStringLiteral("2"));
    m_session->keys({QStringLiteral("alt+i")});
    QThread::msleep(800);
    shoot(QStringLiteral("2-list"));
    m_session->keys({QStringLiteral("alt+n")});
    ASSERT_TRUE(m_session->waitForActive(QStringLiteral("^Vuzidedod Ozozivi Input Window$")))
        << "active: " << m_session->activeTitle().toStdString();
    m_session->type(QStringLiteral("1zka6u5wxbe929328"));
    shoot(QStringLiteral("2-entry"));
    m_session->keys({QStringLiteral("alt+s")});
    shoot(QStringLiteral("2-entry-saved"));
    m_session->keys({QStringLiteral("alt+x")});
    ASSERT_TRUE(m_session->waitForActive(QStringLiteral("^Vuzidedod Ozozivi$")));
    shoot(QStringLiteral("2-list-after"));
    m_session->keys({QStringLiteral("alt+x")}); // the list's Exit
    exitByKeyboard();

    const QString data = folderOf(QStringLiteral("LumInquiry.DB"));
    ASSERT_FALSE(data.isEmpty());
    const auto rows = tabledb::execSql(data, QStringLiteral("SELECT InqID, ControlNbr, UserID FROM \"LumInquiry.DB\""));
    ASSERT_EQ(rows.rows.size(), 1u);
    EXPECT_EQ(rows.rows[0][0].toString(), QStringLiteral("VIN:1ZKA6U5WXBE929328"));
    EXPECT_EQ(rows.rows[0][1].toString(), QStringLiteral("1001"));
    EXPECT_EQ(rows.rows[0][2].toString(), QStringLiteral("DEMO"));
}

// The day's end of a clerk, without a mouse: a VIN and a tag inquiry
// recorded, "Preview Report" ticked with its Alt key, both rows marked with
// the space bar and transmitted to the demo host; the first reply's preview
// is saved as a PDF under the proposed name (Ctrl+S, Enter), both previews
// are closed with Escape, and the program ends.
TEST_F(Desktop, TransmitPreviewAndSaveAReplyAsPdf)
{
    QDir home(m_root.filePath(QStringLiteral("home")));
    ASSERT_TRUE(home.mkpath(QStringLiteral("Documents")));
    m_env.insert(QStringLiteral("HOME"), home.path());
    startAndLogOn(QStringLiteral("3"));
    openEntryWindow();
    m_session->type(QStringLiteral("1zka6u5wxbe929328"));
    m_session->keys({QStringLiteral("alt+s")});
    // The next number is proposed and the VIN box has the focus: Enter
    // past it to the tag.
    m_session->keys({QStringLiteral("Return")});
    m_session->type(QStringLiteral("pkn9324"));
    shoot(QStringLiteral("3-entry-tag"));
    m_session->keys({QStringLiteral("alt+s"), QStringLiteral("alt+x")});
    ASSERT_TRUE(m_session->waitForActive(QStringLiteral("^Vuzidedod Ozozivi$")));

    // Preview on (the focus goes to the box), Tab to the grid, mark both.
    m_session->keys({QStringLiteral("alt+e"), QStringLiteral("Tab"), QStringLiteral("space"), QStringLiteral("space")});
    shoot(QStringLiteral("3-list-marked"));
    m_session->keys({QStringLiteral("alt+t")});
    // Without a printer setting of its own the report says it takes the
    // default printer (an information box, Enter answers it).
    const auto previewShown = [this](const QString& shot) {
        for (int boxes = 0; boxes < 3; ++boxes) {
            if (!m_session->waitForActive(QStringLiteral("Preview|^Information$"), 60000)) break;
            if (m_session->activeTitle().contains(QStringLiteral("Preview"))) return true;
            shoot(shot + QStringLiteral("-box"));
            m_session->keys({QStringLiteral("Return")});
        }
        shoot(shot + QStringLiteral("-no-preview"));
        return false;
    };
    ASSERT_TRUE(previewShown(QStringLiteral("3-first"))) << "active: " << m_session->activeTitle().toStdString();
    QThread::msleep(1500); // the pages are laid out
    shoot(QStringLiteral("3-preview"));
    m_session->keys({QStringLiteral("ctrl+s")});
    ASSERT_TRUE(m_session->waitForActive(QStringLiteral("^Save Report as PDF$")))
        << "active: " << m_session->activeTitle().toStdString();
    shoot(QStringLiteral("3-save-pdf"));
    m_session->keys({QStringLiteral("Return")});
    ASSERT_TRUE(m_session->waitForActive(QStringLiteral("Preview")));
    m_session->keys({QStringLiteral("Escape")});
    // The second reply's preview.
    ASSERT_TRUE(previewShown(QStringLiteral("3-second"))) << "active: " << m_session->activeTitle().toStdString();
    m_session->keys({QStringLiteral("Escape")});
    ASSERT_TRUE(m_session->waitForActive(QStringLiteral("^Vuzidedod Ozozivi$"), 30000))
        << "active: " << m_session->activeTitle().toStdString();
    shoot(QStringLiteral("3-list-after"));
    m_session->keys({QStringLiteral("alt+x")});
    exitByKeyboard();

    const QStringList pdfs = QDir(home.filePath(QStringLiteral("Documents"))).entryList({QStringLiteral("*.pdf")});
    ASSERT_EQ(pdfs.size(), 1) << pdfs.join(QLatin1Char(' ')).toStdString();
    // The control number of the reply and today's date.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^100[12]_\\d{4}-\\d\\d-\\d\\d\\.pdf$")).match(pdfs[0]).hasMatch())
        << pdfs[0].toStdString();
    QFile pdf(home.filePath(QStringLiteral("Documents/") + pdfs[0]));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.read(5) == "%PDF-");

    const QString data = folderOf(QStringLiteral("LumInquiry.DB"));
    const auto rows = tabledb::execSql(
        data, QStringLiteral("SELECT InqID, InqRecordTransmitOK FROM \"LumInquiry.DB\" ORDER BY ControlNbr"));
    ASSERT_EQ(rows.rows.size(), 2u);
    EXPECT_EQ(rows.rows[0][0].toString(), QStringLiteral("VIN:1ZKA6U5WXBE929328"));
    EXPECT_EQ(rows.rows[1][0].toString(), QStringLiteral("LIC:PKN9324"));
    for (const auto& row : rows.rows) EXPECT_TRUE(row[1].toBool()) << row[0].toString().toStdString();
}

// The windows a clerk meets besides the day's work, each pictured: the
// company window (Maintenance > Company, where a second dealer is added),
// the about box with the program's
// icon, help on a desktop without a web browser (the address shown), and
// the entry window with the licence box the settings ask for, where a
// licence inquiry is recorded from the keyboard.
TEST_F(Desktop, CompanyWindowAboutBoxHelpAndTheLicenceBox)
{
    QDir settingsDir(m_root.filePath(QStringLiteral("TNOXA")));
    ASSERT_TRUE(settingsDir.mkpath(QStringLiteral(".")));
    QFile ini(settingsDir.filePath(QStringLiteral("TNCONFIG.INI")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Settings]\nDriver License Inquiries=1\n");
    ini.close();
    startAndLogOn(QStringLiteral("4"));

    m_session->keys({QStringLiteral("alt+m"), QStringLiteral("c")});
    ASSERT_TRUE(m_session->waitForActive(QStringLiteral("^Company Maintenance$")))
        << "active: " << m_session->activeTitle().toStdString();
    QThread::msleep(500);
    shoot(QStringLiteral("4-company"));
    // A second dealer, typed: New, the name, the address, the ZIP (which
    // fills city, state and county), OK.
    m_session->keys({QStringLiteral("alt+n")});
    m_session->type(QStringLiteral("acme motors"));
    m_session->keys({QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("Tab")});
    m_session->type(QStringLiteral("2 elm st"));
    m_session->keys({QStringLiteral("Tab"), QStringLiteral("Tab")});
    m_session->type(QStringLiteral("38103"));
    m_session->keys({QStringLiteral("Tab")});
    shoot(QStringLiteral("4-company-new"));
    m_session->keys({QStringLiteral("alt+o")});
    if (!m_session->waitForActive(QStringLiteral("^Vuzidedod Ozozivi$"))) {
        shoot(QStringLiteral("4-company-not-saved"));
        FAIL() << "active: " << m_session->activeTitle().toStdString();
    }
    const auto companies = tabledb::execSql(folderOf(QStringLiteral("Company.DB")),
                                            QStringLiteral("SELECT Name1, City, State FROM \"Company.DB\" ORDER BY CompanyId"));
    ASSERT_EQ(companies.rows.size(), 2u);
    EXPECT_EQ(companies.rows[1][0].toString(), QStringLiteral("ACME MOTORS"));
    EXPECT_EQ(companies.rows[1][1].toString(), QStringLiteral("MEMPHIS"));
    EXPECT_EQ(companies.rows[1][2].toString(), QStringLiteral("TN"));

    m_session->keys({QStringLiteral("alt+h"), QStringLiteral("a")});
    ASSERT_TRUE(m_session->waitForActive(QStringLiteral("About")))
        << "active: " << m_session->activeTitle().toStdString();
    QThread::msleep(500);
    shoot(QStringLiteral("4-about"));
    m_session->keys({QStringLiteral("Escape")});
    ASSERT_TRUE(m_session->waitForActive(QStringLiteral("^Vuzidedod Ozozivi$")));

    // Where no program opens web pages at all, F1 says so.
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty()) {
        m_session->keys({QStringLiteral("F1")});
        ASSERT_TRUE(m_session->waitForActive(QStringLiteral("^Information$")))
            << "active: " << m_session->activeTitle().toStdString();
        shoot(QStringLiteral("4-help-no-browser"));
        m_session->keys({QStringLiteral("Return")});
        ASSERT_TRUE(m_session->waitForActive(QStringLiteral("^Vuzidedod Ozozivi$")));
    }

    openEntryWindow();
    // The proposed number, the focus in the VIN box: Enter past it, the
    // tag and the class to the licence box.
    m_session->keys({QStringLiteral("Return"), QStringLiteral("Return"), QStringLiteral("Return")});
    m_session->type(QStringLiteral("123456789"));
    shoot(QStringLiteral("4-licence"));
    m_session->keys({QStringLiteral("alt+s"), QStringLiteral("alt+x")});
    ASSERT_TRUE(m_session->waitForActive(QStringLiteral("^Vuzidedod Ozozivi$")));
    m_session->keys({QStringLiteral("alt+x")});
    exitByKeyboard();

    const auto rows = tabledb::execSql(folderOf(QStringLiteral("LumInquiry.DB")),
                                       QStringLiteral("SELECT InqID, ControlNbr FROM \"LumInquiry.DB\""));
    ASSERT_EQ(rows.rows.size(), 1u);
    EXPECT_EQ(rows.rows[0][0].toString(), QStringLiteral("DLN:123456789"));
}

// A host that answers badly, met with the keyboard alone: the first tag is
// answered with random bytes, the second with a host message as long as the
// reply buffer holds (the demo host serves a data set staging both). The
// message comes in a box inside the screen, Enter answers it; then one box
// names the inquiry that got no valid reply, and both rows stay marked with
// the clerk's values.
TEST_F(Desktop, ARecordThatAnswersNothingAndALongHostMessage)
{
    QProcess dump;
    const QString dataSet = m_root.filePath(QStringLiteral("host.json"));
    dump.start(bin(QStringLiteral("lum-hostsim")), {QStringLiteral("--dump-data"), dataSet});
    ASSERT_TRUE(dump.waitForFinished(30000) && dump.exitCode() == 0) << dump.readAllStandardError().toStdString();
    QFile json(dataSet);
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    QJsonObject host = QJsonDocument::fromJson(json.readAll()).object();
    json.close();
    // 16,000 characters: as much as a frame of the host carries.
    QString message;
    while (message.size() < 16000)
        message += QStringLiteral("NOTICE %1: THE STATE FILE WILL BE CLOSED FOR MAINTENANCE. ").arg(message.size());
    message.truncate(16000);
    QJsonObject faults = host.value(QStringLiteral("faults")).toObject();
    faults.insert(QStringLiteral("LONGMSG"), QStringLiteral("message=") + message);
    host.insert(QStringLiteral("faults"), faults);
    ASSERT_TRUE(json.open(QIODevice::WriteOnly | QIODevice::Truncate));
    json.write(QJsonDocument(host).toJson());
    json.close();
    QDir nexa(m_root.filePath(QStringLiteral("TNOXA/NEXA32")));
    ASSERT_TRUE(nexa.mkpath(QStringLiteral(".")));
    QFile ini(nexa.filePath(QStringLiteral("NEXA32.INI")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(QStringLiteral("[Host]\nMode=Demo\nDemoData=%1\n").arg(dataSet).toLocal8Bit());
    ini.close();

    startAndLogOn(QStringLiteral("5"));
    openEntryWindow();
    // Enter past the VIN box to the tag, after each save again.
    m_session->keys({QStringLiteral("Return")});
    m_session->type(QStringLiteral("failgarb"));
    m_session->keys({QStringLiteral("alt+s"), QStringLiteral("Return")});
    m_session->type(QStringLiteral("longmsg"));
    shoot(QStringLiteral("5-entry"));
    m_session->keys({QStringLiteral("alt+s"), QStringLiteral("alt+x")});
    ASSERT_TRUE(m_session->waitForActive(QStringLiteral("^Vuzidedod Ozozivi$")));
    // Preview on and off again (the focus goes to the box), Tab to the grid,
    // mark both, transmit.
    m_session->keys({QStringLiteral("alt+e"), QStringLiteral("alt+e"), QStringLiteral("Tab"), QStringLiteral("space"),
                     QStringLiteral("space"), QStringLiteral("alt+t")});

    if (!m_session->waitForActive(QStringLiteral("^Information$"), 60000)) {
        shoot(QStringLiteral("5-no-host-message"));
        FAIL() << "active: " << m_session->activeTitle().toStdString();
    }
    QThread::msleep(500);
    shoot(QStringLiteral("5-long-host-message"));
    // The box lies within the screen.
    const QStringList screen =
        m_session->output({QStringLiteral("xdotool"), QStringLiteral("getdisplaygeometry")}).split(QLatin1Char(' '));
    ASSERT_EQ(screen.size(), 2);
    const QString geometry = m_session->output(
        {QStringLiteral("xdotool"), QStringLiteral("getactivewindow"), QStringLiteral("getwindowgeometry")});
    const QRegularExpressionMatch at =
        QRegularExpression(QStringLiteral("Position: (\\d+),(\\d+).*Geometry: (\\d+)x(\\d+)"),
                           QRegularExpression::DotMatchesEverythingOption)
            .match(geometry);
    ASSERT_TRUE(at.hasMatch()) << geometry.toStdString();
    EXPECT_LE(at.captured(1).toInt() + at.captured(3).toInt(), screen[0].trimmed().toInt()) << geometry.toStdString();
    EXPECT_LE(at.captured(2).toInt() + at.captured(4).toInt(), screen[1].trimmed().toInt()) << geometry.toStdString();
    m_session->keys({QStringLiteral("Return")});

    ASSERT_TRUE(m_session->waitForActive(QStringLiteral("^Warning$"), 30000))
        << "active: " << m_session->activeTitle().toStdString();
    shoot(QStringLiteral("5-no-valid-reply"));
    m_session->keys({QStringLiteral("Return")});
    ASSERT_TRUE(m_session->waitForActive(QStringLiteral("^Vuzidedod Ozozivi$"), 30000))
        << "active: " << m_session->activeTitle().toStdString();
    // Both rows as the clerk entered them, still marked (closing the list
    // unmarks them).
    const auto rows = tabledb::execSql(
        folderOf(QStringLiteral("LumInquiry.DB")),
        QStringLiteral("SELECT InqID, S2PlateNumber, S3Request, InqRecordSelected, InqRecordTransmitOK, "
                       "InqRecordPrinted FROM \"LumInquiry.DB\" ORDER BY ControlNbr"));
    ASSERT_EQ(rows.rows.size(), 2u);
    const QStringList plates = {QStringLiteral("FAILGARB"), QStringLiteral("LONGMSG")};
    for (int i = 0; i < 2; ++i) {
        const auto& row = rows.rows[size_t(i)];
        SCOPED_TRACE(plates[i].toStdString());
        EXPECT_EQ(row[0].toString(), QStringLiteral("LIC:") + plates[i]);
        EXPECT_EQ(row[1].toString(), plates[i]);
        EXPECT_EQ(row[2].toString(), plates[i]);
        EXPECT_TRUE(row[3].toBool());
        EXPECT_FALSE(row[4].toBool());
        EXPECT_EQ(row[5].toString(), QStringLiteral("No"));
    }
    m_session->keys({QStringLiteral("alt+x")});
    exitByKeyboard();
}
