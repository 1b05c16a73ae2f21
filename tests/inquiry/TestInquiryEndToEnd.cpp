// From entry to printed reply against a real lum-hostsim process: the clerk
// enters the CMF number, a VIN, a tag and a licence inquiry, marks them,
// transmits, and gets three reply reports as PDF files.
#include "InquiryFixture.h"

#include <HostSimProcess.h>

#include <InquiryGridModel.h>
#include <InquiryPrinting.h>
#include <Lum_Print.h>
#include <TNInquiryInput.h>
#include <TNInquiryUnit.h>

#include <CStrres.h>
#include <MessageBox.h>
#include <Nexa32.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

namespace {

// Drives the inquiry list window through a full session against a host simulator process. The Nexa
// link is set up to point at the simulator's port and is pre-authenticated first. The report
// printer is swapped for one that saves numbered PDF files, and a ScriptedMessages object records
// every message box. A ModalDriver fills in the code window that the list window opens, and the
// entry window saves three inquiries. Transmitting all of them then prints one reply each, and the
// test checks the PDF files, the stored row flags and the emptied list.
class InquiryEndToEnd : public InquiryWorld {};

// Acts on each modal window as it opens.
class ModalDriver {
public:
    // A timer checks for the active modal window every 20 ms. m_last makes sure each new modal
    // window gets acted on once, not on every tick while it stays open.
    explicit ModalDriver(std::function<void(QWidget*)> act) : m_act(std::move(act)) {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal && modal != m_last) {
                m_last = modal;
                m_act(modal);
            }
        });
        m_timer.start();
    }

private:
    std::function<void(QWidget*)> m_act;
    QTimer m_timer;
    QWidget* m_last = nullptr;
};

// Focus is set and events are handled before typing, so the focus change reaches the box before
// the key clicks do. A missing box fails the calling test by name.
void typeInto(QWidget* window, const char* name, const QString& text) {
    auto* box = window->findChild<QLineEdit*>(QString::fromLatin1(name));
    ASSERT_NE(box, nullptr) << name;
    box->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    QTest::keyClicks(box, text);
}

} // namespace

TEST_F(InquiryEndToEnd, EntryTransmitAndThreePrintedReplies) {
    HostSimProcess host;
    // The resource library is loaded once and kept for later tests in the same process.
    if (!ResLib)
        ResLib = LoadResourceLibrary(LumApp->ExeDir, QString::fromLatin1(kResLibFileName));
    const QString nexaDir = LumApp->DataRoot + QStringLiteral("NEXA32");
    QDir().mkpath(nexaDir);
    NexaSetDirectory(NexaShortString(nexaDir.toStdString()));
    {
        QFile ini(nexaDir + QStringLiteral("/NEXA32.INI"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The settings file points the Nexa client at the simulator's own port, with connect and
        // reply timeouts.
        ini.write(QStringLiteral("[Host]\nMode=Server\nAddress=127.0.0.1\nPort=%1\nConnectTimeout=5000\n"
                                 "ReplyTimeout=5000\n")
                      .arg(host.port())
                      .toLatin1());
    }
    const NexaShortString empty("");
    // A zero result means pre-authentication failed, and nothing can be transmitted after that.
    ASSERT_NE(NexaPreAuthenticate(NexaShortString("DEMO01"), NexaShortString("CLERK"), NexaShortString("CLERK1"),
                                  NexaShortString(TGlobal().AccessString().toStdString()), empty, empty, empty, empty),
              0);

    QTemporaryDir pdfs;
    int pdfCount = 0;
    const TInquiryReportPrinter previous =
        SetInquiryReportPrinter([&](bool dln, TdmTNLumData& d, bool, QWidget*) {
            return SaveInquiryReportPdf(dln ? TReportKind::DriverLicence : TReportKind::Vehicle, d,
                                        pdfs.filePath(QStringLiteral("reply%1.pdf").arg(++pdfCount)));
        });
    lum::ScriptedMessages boxes;

    // No codes yet: the window sends the clerk to the code window.
    ModalDriver codesWindow([](QWidget* modal) {
        if (modal->objectName() != QLatin1String("frmTNCodes"))
            return;
        typeInto(modal, "dbeLumNumber", QStringLiteral("demo01"));
        modal->findChild<QAction*>(QStringLiteral("sbSave"))->trigger();
        modal->close();
    });
    auto window = std::make_unique<TfrmTNInquiry>(context);
    window->show();
    QTest::qWait(200);
    // The only box so far is the one that sends the clerk to the code window. sbNew is enabled
    // only once the codes have been saved.
    ASSERT_EQ(boxes.boxes().size(), 1u);
    ASSERT_TRUE(window->findChild<QAction*>(QStringLiteral("sbNew"))->isEnabled());

    // Three inquiries in the entry window.
    {
        TFrmTNInquiryInput entry(window->data(), TFrmTNInquiryInput::Mode::New, context, window.get());
        entry.show();
        QApplication::setActiveWindow(&entry);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&entry));
        typeInto(&entry, "txtControlNumber", QStringLiteral("101"));
        typeInto(&entry, "txtVINNumber", QStringLiteral("1zka6u5wxbe929328"));
        entry.sbSaveInquiryClick();
        typeInto(&entry, "txtControlNumber", QStringLiteral("102"));
        typeInto(&entry, "txtPlate", QStringLiteral("pkn9324"));
        entry.sbSaveInquiryClick();
        // The licence box is not shown; its number comes in as pasted text.
        typeInto(&entry, "txtControlNumber", QStringLiteral("103"));
        auto* dln = entry.findChild<QLineEdit*>(QStringLiteral("txtDLN"));
        dln->setText(QStringLiteral("834464478"));
        // setText does not emit textEdited, so the signal is sent by hand, the way a user's paste
        // would send it.
        emit dln->textEdited(dln->text());
        entry.sbSaveInquiryClick();
    }
    // Saving the three inquiries must add no box. The joined texts of all boxes are shown if it
    // fails.
    EXPECT_EQ(boxes.boxes().size(), 1u) << boxes.texts().join(QLatin1Char('|')).toStdString();
    // The list is refiltered so it picks up the three rows saved by the entry window.
    window->ApplyFilter();
    ASSERT_EQ(window->gridModel()->rowCount(), 3);

    window->SelectAll();
    window->sbTransmitClick();
    EXPECT_EQ(boxes.boxes().size(), 1u) << boxes.texts().join(QLatin1Char('|')).toStdString();

    // One PDF per transmitted inquiry. Each file must start with the PDF header and be larger than
    // 1000 bytes.
    ASSERT_EQ(pdfCount, 3);
    for (int i = 1; i <= 3; ++i) {
        QFile pdf(pdfs.filePath(QStringLiteral("reply%1.pdf").arg(i)));
        ASSERT_TRUE(pdf.open(QIODevice::ReadOnly)) << i;
        EXPECT_TRUE(pdf.read(4) == "%PDF") << i;
        EXPECT_GT(pdf.size(), 1000) << i;
    }
    // Each row ends up printed, transmitted successfully and no longer marked.
    for (const char* control : {"101", "102", "103"}) {
        const QString c = QString::fromLatin1(control);
        EXPECT_EQ(inquiryField(c, "InqRecordPrinted"), QStringLiteral("Yes")) << control;
        EXPECT_EQ(inquiryField(c, "InqRecordTransmitOK"), QStringLiteral("1")) << control;
        EXPECT_EQ(inquiryField(c, "InqRecordSelected"), QStringLiteral("0")) << control;
    }
    // The VIN inquiry's reply filled in the vehicle description field.
    EXPECT_FALSE(inquiryField(QStringLiteral("101"), "S4VehicleMakeBodyStyle").isEmpty());
    EXPECT_EQ(window->gridModel()->rowCount(), 0); // printed rows leave the list

    // The window is destroyed before the printer is restored and the host link is closed.
    window.reset();
    SetInquiryReportPrinter(previous);
    NexaLumHostClose();
}
