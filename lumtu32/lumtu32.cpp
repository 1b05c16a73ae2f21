// The library's one export.
#include "lumtu32.h"

#include "Tumain.h"
#include "Vwerrdlg.h"

#include <MessageBox.h>
#include <SuiteIcon.h>
#include <Tu.h>

#include <QApplication>

#include <memory>

namespace {
QString fromShortString(const unsigned char* s)
{
    if (!s)
        return {};
    return QString::fromUtf8(reinterpret_cast<const char*>(s + 1), s[0]);
}
} // namespace

extern "C" __attribute__((visibility("default"))) bool LumTableMaintenance(const unsigned char* tableDir,
                                                                           const unsigned char* workDir)
{
    const QString table = fromShortString(tableDir);
    const QString work = fromShortString(workDir);

    // A caller without a Qt application gets one for the length of the call.
    std::unique_ptr<QApplication> ownApp;
    if (!QApplication::instance()) {
        static int argc = 1;
        static char name[] = "lumtu32";
        static char* argv[] = {name, nullptr};
        ownApp = std::make_unique<QApplication>(argc, argv);
        lum::UseSuiteIcon(QStringLiteral("com.lum.lumtu"));
    }

    std::unique_ptr<TfrmTUMain> main;
    try {
        main = std::make_unique<TfrmTUMain>();
    } catch (const ETUtilityError& e) {
        lum::showMessage(lum::MsgType::Error, e.message());
        return false;
    }
    auto errorList = std::make_unique<TfrmVwErr>();
    // A calling program without an icon of its own shows the suite's.
    if (QApplication::windowIcon().isNull()) {
        main->setWindowIcon(lum::SuiteIcon());
        errorList->setWindowIcon(lum::SuiteIcon());
    }
    main->setFolders(table, work);
    main->setErrorList(errorList.get());
    main->exec();
    main.reset();
    errorList.reset();
    return true;
}
