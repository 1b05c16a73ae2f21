// The list window's part in a transmission: Transmit hands the marked
// inquiries to the transmission module and shows what it does (the progress
// window with its clocks and Cancel, the status bar, the list, the reports).
#include "TNInquiryUnit.h"

#include "InquiryPrinting.h"

#include <CommInfo.h>

#include <QApplication>
#include <QCheckBox>
#include <QTableView>

void TfrmTNInquiry::sbTransmitClick() { m_transmission->Transmit(); }

void TfrmTNInquiry::RunSession(const std::function<void()>& session) { RunCommunications(session, this); }

void TfrmTNInquiry::Progress(const QString& step) { SetCommProgress(step); }

void TfrmTNInquiry::ItemStarted() { ResetItemTime(); }

bool TfrmTNInquiry::CancelRequested() { return CommCancelled(); }

void TfrmTNInquiry::Status(int panel, const QString& text) { setPanel(panel, text); }

void TfrmTNInquiry::ListChanged() { ApplyFilter(); }

void TfrmTNInquiry::HoldList(bool hold) { dgInquiries->setUpdatesEnabled(!hold); }

void TfrmTNInquiry::Busy(bool busy) {
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void TfrmTNInquiry::Beep() { QApplication::beep(); }

bool TfrmTNInquiry::PrintReport(bool dln, TdmTNLumData& data) {
    const bool preview = cbPreviewReports->isChecked();
    if (preview)
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
    return RunInquiryReport(dln, data, preview, this);
}
