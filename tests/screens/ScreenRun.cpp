/*
 * Starts the programs that take pictures of the screen and gives them shared steps. run makes a
 * temporary common data folder, the application object and the output folder, then calls the body.
 * shoot saves a picture of the whole screen into that folder, and logOnDemoClerk fills in the
 * logon form and opens the main window. run must come first, since shoot reads the folder it
 * stores.
 */
#include "ScreenRun.h"

#include "Combo2Box.h"
#include "Logon.h"
#include "ModalScript.h"
#include "RERorMain.h"

#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

namespace screens {

namespace {
// Output folder stored by run and read by shoot; empty before run.
QString g_out;
}

int run(int argc, char* argv[], const char* usage, const std::function<int(TApplication&)>& body)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s\n", usage);
        return 2;
    }
    // Line buffering sends each printed path to a reading pipe at once.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // The temporary folder lasts only until run returns, which covers all of body.
    QTemporaryDir root;
    qputenv("LUM_COMMON_APPDATA", QFile::encodeName(root.path()));
    TApplication app(argc, argv);
    g_out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(g_out);
    return body(app);
}

void shoot(const char* name)
{
    const QString file = QDir(g_out).filePath(QString::fromLatin1(name) + QStringLiteral(".png"));
    // Without `import` on the PATH, or when it exits nonzero, the picture comes from Qt's grab of
    // the primary screen.
    const bool imported = !QStandardPaths::findExecutable(QStringLiteral("import")).isEmpty()
        && QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), file}) == 0;
    if (!imported)
        QGuiApplication::primaryScreen()->grabWindow(0).save(file);
    std::printf("%s\n", qPrintable(file));
}

std::unique_ptr<TfrmRERorMain> logOnDemoClerk()
{
    // Queued before the main window is made, so the logon answer is ready when the logon form
    // opens.
    ModalScript logon;
    logon.then<TLoginForm>([](TLoginForm* f) {
        f->cbCMF->setEditText(QStringLiteral("DEMO01"));
        f->edtUserId->setText(QStringLiteral("DEMO"));
        f->edtPassword->setText(QStringLiteral("DEMO1"));
        f->LogonBtn->click();
    });
    auto window = std::make_unique<TfrmRERorMain>();
    // The program did not start, so the caller gets null.
    if (window->ExitRequested())
        return nullptr;
    window->show();
    // Activation makes the company of the logon current (without a window
    // manager the window may never be activated by the display).
    QApplication::setActiveWindow(window.get());
    window->FormActivate();
    return window;
}

} // namespace screens
