// Repairs a large damaged inquiry table the two ways a person does it, and
// saves a picture of the whole screen (as the window system shows it) at each
// step: with the table maintenance library's window, and with TNOXA's Tools >
// Table Repair on the demo host.
//   tnoxa-repair-screens OUTPUT_FOLDER
// Run it on a display with a window manager (see run-under-xvfb.sh). It
// fails when a status window's meter did not move while the work ran.
#include "CAppl.h"
#include "ModalScript.h"
#include "RERorMain.h"
#include "ScreenRun.h"
#include "dmuLumMain.h"

#include <DemoDealer.h>
#include <TableFixture.h>
#include <lumtu32.h>

#include <QAction>
#include <QDir>
#include <QLibrary>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {
using screens::shoot;
int g_failures = 0;

void fail(const char* what)
{
    std::fprintf(stderr, "FAILED: %s\n", what);
    ++g_failures;
}

// A damaged LumInquiry.DB of `rows` rows in folder: one leaf page of its rows
// in the middle is overwritten.
QString damagedInquiries(const QString& folder, int rows)
{
    const QString path = tufix::makeInquiries(folder, rows);
    const auto leaves = tufix::leafPages(path, QStringLiteral("data"));
    const int pageSize = tufix::pageSize(path);
    tufix::flipBytes(path, (leaves[leaves.size() / 2].number - 1) * pageSize, pageSize);
    return path;
}

// Follows a status window while it shows: notes the values its meter takes,
// and takes a picture once the meter is past the middle.
class MeterWatch {
public:
    MeterWatch(const char* picture, std::function<int()> progress) : m_picture(picture), m_progress(std::move(progress))
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const int v = m_progress();
            if (v < 0)
                return;
            if (v > 0 && v < 100 && v != m_last)
                ++m_moves;
            m_last = v;
            if (!m_shot && v >= 40) {
                m_shot = true;
                QTest::qWait(150); // as long as a person glances at it
                shoot(m_picture);
            }
        });
        m_timer.start();
    }
    int moves() const { return m_moves; }
    bool shot() const { return m_shot; }

private:
    const char* m_picture;
    std::function<int()> m_progress;
    QTimer m_timer;
    int m_last = -1;
    int m_moves = 0;
    bool m_shot = false;
};

// A status window by its name: the maintenance library carries its own copy
// of the window classes, so they are found by name and read by property.
QWidget* showing(const char* name)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String(name) && w->isVisible())
            return w;
    return nullptr;
}

// The meters' average progress of a showing status window; -1 when none shows.
int progressOf(const char* window, int meters)
{
    QWidget* w = showing(window);
    if (!w)
        return -1;
    int sum = 0;
    for (int i = 1; i <= meters; ++i)
        if (QWidget* m = w->findChild<QWidget*>(QStringLiteral("Meter%1").arg(i)))
            sum += m->property("Progress").toInt();
    return sum / meters;
}

int rebuildProgress()
{
    return progressOf("FormRebuildStatus", 1);
}

int verifyProgress()
{
    return progressOf("FormVerifyStatus", 7);
}

QByteArray shortString(const QString& s)
{
    const QByteArray utf8 = s.toUtf8();
    return char(utf8.size()) + utf8;
}

// The maintenance library's window through its export, as a program of the
// suite calls it: the table is typed in, verified and rebuilt.
void maintenanceWindow(const QString& root)
{
    const QString tables = root + QStringLiteral("/TABLES/");
    QDir().mkpath(tables);
    const QString table = damagedInquiries(tables, 100000);
    QLibrary lib(QCoreApplication::applicationDirPath() + QStringLiteral("/liblumtu32.so"));
    auto fn = reinterpret_cast<LumTableMaintenanceFn>(lib.resolve("LumTableMaintenance"));
    if (!fn) {
        fail("liblumtu32.so has no LumTableMaintenance");
        return;
    }
    MeterWatch verify("2-lumtu-verify", verifyProgress);
    MeterWatch rebuild("3-lumtu-rebuild", rebuildProgress);
    ModalScript script;
    script
        .then<QDialog>([table](QDialog* w) {
            QTest::qWait(300);
            auto* field = w->findChild<QLineEdit*>(QStringLiteral("edtTableName"));
            field->setFocus();
            auto focused = [field] { return QApplication::focusWidget() ? QApplication::focusWidget() : field; };
            QTest::keyClicks(focused(), QDir::toNativeSeparators(table));
            QTest::keyClick(focused(), Qt::Key_Tab);
            QTest::qWait(300);
            shoot("1-lumtu-table");
            QTimer::singleShot(0, w, [w] { w->findChild<QPushButton*>(QStringLiteral("cmdVerify"))->click(); });
        })
        .then<QMessageBox>([](QMessageBox* box) {
            // "The table is corrupt ... view the problems?": No.
            QTest::qWait(300);
            box->button(QMessageBox::No)->click();
        })
        .then<QDialog>([](QDialog* w) {
            QTimer::singleShot(0, w, [w] { w->findChild<QPushButton*>(QStringLiteral("cmdRebuild"))->click(); });
        })
        .then<QMessageBox>([](QMessageBox* box) {
            QTest::qWait(300);
            shoot("4-lumtu-report");
            std::printf("box: %s\n", qPrintable(box->text()));
            box->button(QMessageBox::Ok)->click();
        })
        .then<QDialog>([](QDialog* w) {
            QTest::qWait(300);
            shoot("5-lumtu-after");
            w->findChild<QPushButton*>(QStringLiteral("cmdClose"))->click();
        });
    const QByteArray t = shortString(tables), work = shortString(root + QStringLiteral("/WORK"));
    QDir().mkpath(root + QStringLiteral("/WORK"));
    fn(reinterpret_cast<const unsigned char*>(t.constData()), reinterpret_cast<const unsigned char*>(work.constData()));
    if (!script.finished())
        fail("the maintenance window did not go through every step");
    if (verify.moves() < 3)
        fail("the verify window's meters did not move");
    if (rebuild.moves() < 3)
        fail("the rebuild window's meter did not move");
}

// TNOXA's Tools > Table Repair over the demo dealer's data folder.
void tnoxaRepair(TApplication& app)
{
    TfrmRERorMain::SplashMilliseconds = 100;
    TdmLumMain dm(&app, QCoreApplication::applicationDirPath() + QStringLiteral("/tnoxa"));
    dm.CreateCompanyTable();
    const QString data = LumApp->DataDir;
    StockDemoDealer(data, LumApp->TblsDir);
    QFile::remove(data + QStringLiteral("LumInquiry.DB"));
    damagedInquiries(data, 100000);

    auto window = screens::logOnDemoClerk();
    if (!window) {
        fail("TNOXA did not start");
        return;
    }
    QTest::qWait(500);
    shoot("6-tnoxa-main");

    MeterWatch verify("7-tnoxa-verify", verifyProgress);
    MeterWatch rebuild("8-tnoxa-rebuild", rebuildProgress);
    ModalScript script;
    script.then<QMessageBox>([](QMessageBox* box) {
        QTest::qWait(300);
        shoot("9-tnoxa-report");
        std::printf("box: %s\n", qPrintable(box->text()));
        box->button(QMessageBox::Ok)->click();
    });
    auto* repair = window->findChild<QAction*>(QStringLiteral("TableRepair1"));
    if (!repair) {
        fail("no Table Repair menu entry");
        return;
    }
    repair->trigger();
    QTest::qWait(300);
    shoot("10-tnoxa-after");
    if (!script.finished())
        fail("the repair told the clerk nothing");
    if (verify.moves() < 3)
        fail("TNOXA's verify window's meters did not move");
    if (rebuild.moves() < 3)
        fail("TNOXA's rebuild window's meter did not move");
    window->close();
}
} // namespace

int main(int argc, char* argv[])
{
    return screens::run(argc, argv, "tnoxa-repair-screens OUTPUT_FOLDER", [](TApplication& app) {
        QTemporaryDir root;
        maintenanceWindow(root.path());
        tnoxaRepair(app);
        return g_failures == 0 ? 0 : 1;
    });
}
