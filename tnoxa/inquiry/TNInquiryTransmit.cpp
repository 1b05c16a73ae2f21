// The list window's transmission: one host session for the marked inquiries
// of this workstation, the replies kept in the staging table, then spread
// over their inquiry rows and printed.
#include "TNInquiryUnit.h"

#include "InquiryGridModel.h"
#include "InquiryPrinting.h"
#include "LumData.h"

#include <CMsgDlg.h>
#include <Clock.h>
#include <CommInfo.h>
#include <HostStatus.h>
#include <LumTbls.h>
#include <Nexa32.h>
#include <TN_GLob.h>
#include <TN_parse.h>

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLocale>
#include <QLoggingCategory>
#include <QTableView>

using tabledb::Table;

// The steps of a transmission, one line each (off unless the category's
// debug output is turned on): where a run stood when it ended.
Q_LOGGING_CATEGORY(lcTransmit, "lum.transmit", QtInfoMsg)

namespace {

const QString kTN = QStringLiteral("TN");
const QString kHeaderState = QStringLiteral("TN02");

struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

void handlePendingEvents() { QCoreApplication::processEvents(); }

bool stopsSession(const QString& status) {
    return status == QLatin1String("2") || status == QLatin1String("A");
}

// A reply date yyyymmdd as mm/dd/yyyy; anything else is dropped.
QString replyDate(const QString& value) {
    const QString v = value.trimmed();
    if (v.size() != 8)
        return {};
    return v.mid(4, 2) + QLatin1Char('/') + v.mid(6, 2) + QLatin1Char('/') + v.left(4);
}

// An error of the header row: it ends the session, after its message.
struct EHeaderWrite {
    tabledb::DatabaseError error;
};

} // namespace

void TfrmTNInquiry::sbTransmitClick() {
    m_parser = std::make_unique<TParse>();
    m_parser->DateStyle = 'L';
    m_transCompanyId = CurrentCompanyId ? CurrentCompanyId : m_context.CompanyId;
    m_openResult = 0;
    m_sendResult = 0;
    m_refusedReplies.clear();

    // A table that another program holds locked is a message; the replies
    // received up to then are still processed, and every row without its
    // reply stays marked for the next transmission.
    auto reportTableError = [](const tabledb::DatabaseError& e) { MsgOk(e.message(), lum::MsgType::Error); };
    try {
        m_tbls->ClearInquiryStaging();
        RunCommunications([this] { runSession(); }, this);
    } catch (const EHeaderWrite&) {
        // The session ended after "Unable to write comm header."; the replies
        // received before it are processed below all the same.
    } catch (const tabledb::DatabaseError& e) {
        reportTableError(e);
    }

    WaitCursor wait;
    if (m_openResult != 0) {
        ReportCommResult(m_openResult);
    } else {
        try {
            if (m_tbls->CommTbl.isOpen() && !m_tbls->CommTbl.isEmpty())
                ProcessReplies();
        } catch (const tabledb::DatabaseError& e) {
            reportTableError(e);
        }
        ApplyFilter();
        m_tbls->CloseInquiryStaging();
    }
    reportRefusedReplies();
    m_parser.reset();
}

void TfrmTNInquiry::reportRefusedReplies() {
    if (m_refusedReplies.isEmpty())
        return;
    MsgOk(QStringLiteral("No valid reply came from the host for:\n") + m_refusedReplies.join(QLatin1Char('\n')) +
              QStringLiteral("\nThese inquiries are unchanged and stay marked for the next transmission."),
          lum::MsgType::Warning);
    m_refusedReplies.clear();
}

void TfrmTNInquiry::runSession() {
    SetCommProgress(QStringLiteral("Opening communications session."));
    const NexaShortString user(m_context.UserId.toStdString());
    const NexaShortString access(TGlobal().AccessString().toStdString());
    m_openResult = NexaLumHostOpen(0, user, access);
    qCDebug(lcTransmit, "session opened: %d", m_openResult);
    if (m_openResult == 0) {
        try {
            setPanel(1, QString());
            m_tbls->OpenInquiryStaging();
            m_sentCount = 0;
            Table& list = m_data->LumInquiryTbl;
            m_transMarked = 0;
            const int selected = list.fieldByName(QStringLiteral("InqRecordSelected")).index();
            for (list.first(); !list.eof(); list.next())
                if (list.field(selected).asBoolean())
                    ++m_transMarked;
            m_cmf = locateCodes() ? m_data->LumCodesTbl.fieldByName(QStringLiteral("LumCode")).asString() : QString();
            m_dmvCode = m_data->LumCodesTbl.isEmpty() || m_cmf.isEmpty()
                            ? QString()
                            : m_data->LumCodesTbl.fieldByName(QStringLiteral("DMVCode")).asString();

            for (list.first(); !list.eof(); list.next()) {
                handlePendingEvents();
                if (!qualifies())
                    continue;
                m_buffer.fill(0);
                ResetItemTime();
                handlePendingEvents();
                if (CommCancelled())
                    break;
                const QString inqId = list.fieldByName(QStringLiteral("InqID")).asString();
                const QString control = list.fieldByName(QStringLiteral("ControlNbr")).asString();
                writeHeaderRow(m_sentCount == 0);
                FormatHostMessage(*m_parser, LayoutInquiry, &m_tbls->CommHdrInqTbl, &list, m_buffer, m_length);
                ++m_sentCount;
                exchange(inqId, control);
                if (stopsSession(m_hostStatus) || m_sendResult != NEXA_RC_REPLY)
                    break;
            }
            // Nothing sent, nothing to report: a status from an earlier
            // transmission is not this one's.
            if (m_sentCount > 0)
                ReportHostStatus(m_hostStatus);
        } catch (...) {
            SetCommProgress(QStringLiteral("Closing communications session."));
            NexaLumHostClose();
            throw;
        }
    }
    SetCommProgress(QStringLiteral("Closing communications session."));
    NexaLumHostClose();
}

void TfrmTNInquiry::writeHeaderRow(bool first) {
    Table& header = m_tbls->CommHdrInqTbl;
    try {
        const QStringList key = {QStringLiteral("ID"), QStringLiteral("MachineCode"), QStringLiteral("StateCode")};
        if (first)
            m_headerKey = {m_transCompanyId, m_tbls->MachineCode(), kHeaderState};
        if (!m_headerKey.isEmpty() && header.locate(key, m_headerKey))
            header.deleteRecord();
        header.append();
        header.fieldByName(QStringLiteral("ID")).setAsInteger(m_transCompanyId);
        header.fieldByName(QStringLiteral("MachineCode")).setAsString(m_tbls->MachineCode());
        header.fieldByName(QStringLiteral("Reference")).setAsString(m_dmvCode);
        header.fieldByName(QStringLiteral("CompCode")).setAsString(m_cmf);
        header.fieldByName(QStringLiteral("StateCode")).setAsString(kHeaderState);
        header.fieldByName(QStringLiteral("TranType")).setAsString(QStringLiteral("TINQ"));
        header.fieldByName(QStringLiteral("Version")).setAsString(TGlobal().MessageVersion());
        header.post();
        m_headerKey = {m_transCompanyId, m_tbls->MachineCode(), kHeaderState};
    } catch (const tabledb::DatabaseError& e) {
        header.cancel();
        QApplication::beep();
        MsgOk(QStringLiteral("Unable to write comm header."), lum::MsgType::Error);
        throw EHeaderWrite{e};
    }
}

void TfrmTNInquiry::exchange(const QString& inqId, const QString& control) {
    m_hostStatus = QStringLiteral("0");
    SetCommProgress(QStringLiteral("Sending and receiving ") + inqId + QStringLiteral(", ") +
                    QString::number(m_sentCount) + QStringLiteral(" of ") + QString::number(m_transMarked) +
                    QStringLiteral("."));
    const NexaShortString cmf(m_cmf.toStdString());
    const NexaShortString tranCode("T01 ");
    unsigned short length = m_length;
    qCDebug(lcTransmit, "sending %d %s", m_sentCount, qPrintable(control));
    m_sendResult = NexaLumHostSendRcv(m_buffer.data(), &length, cmf, tranCode);
    m_length = length;
    handlePendingEvents();
    switch (m_sendResult) {
    case NEXA_RC_REPLY: {
        // A record that is no reply to this inquiry is not taken, neither
        // its status nor its data: the row stays as it is, marked, and the
        // walk goes on.
        const ReplyFault fault = CheckInquiryReply(*m_parser, &m_data->LumInquiryTbl, m_buffer, m_length);
        if (fault != ReplyFault::None) {
            qCDebug(lcTransmit, "reply refused %d %s", m_sentCount, qPrintable(control));
            m_refusedReplies << inqId + QStringLiteral(" (control number ") + control + QStringLiteral("): ") +
                                    ReplyFaultText(fault);
            break;
        }
        Table& header = m_tbls->CommHdrInqTbl;
        header.edit();
        ParseHostMessage(*m_parser, LayoutReplyHeader, &header, nullptr, m_buffer, m_length);
        header.post();
        m_hostStatus = header.fieldByName(QStringLiteral("Status")).asString();
        m_headerKey = {header.fieldByName(QStringLiteral("ID")).asInteger(),
                       header.fieldByName(QStringLiteral("MachineCode")).asString(),
                       header.fieldByName(QStringLiteral("StateCode")).asString()};
        if (!stopsSession(m_hostStatus)) {
            m_tbls->AppendReply(m_transCompanyId, control, inqId, m_buffer, m_length);
            qCDebug(lcTransmit, "reply kept %d %s", m_sentCount, qPrintable(control));
        }
        break;
    }
    case NEXA_RC_HOST_MESSAGE:
        ShowHostMessage(m_buffer);
        break;
    case NEXA_RC_ABORTED:
    case NEXA_RC_COMM_FAILURE:
    case NEXA_RC_TRANSMIT_ERROR:
    case NEXA_RC_RECEIVE_ERROR:
        ReportCommResult(m_sendResult);
        break;
    default:
        MsgOk(QStringLiteral("Unexpected return code from Nexa Send Receive. RC = ") + QString::number(m_sendResult),
              lum::MsgType::Warning);
        break;
    }
}

// Each reply lands in its inquiry row in one transaction: wholly or not at
// all. A reply whose inquiry row no longer exists is not applied anywhere; a
// record that is no reply to its inquiry (cut short, not laid out as a reply,
// or carrying another request back) leaves the row as it is, marked for the
// next transmission, and the clerk is told which inquiry it was.
void TfrmTNInquiry::ProcessReplies() {
    WaitCursor wait;
    if (!m_parser) {
        m_parser = std::make_unique<TParse>();
        m_parser->DateStyle = 'L';
        m_transCompanyId = m_context.CompanyId;
    }
    Table& comm = m_tbls->CommTbl;
    Table& header = m_tbls->CommHdrInqTbl;
    Table& list = m_data->LumInquiryTbl;
    comm.first();
    if (!comm.eof())
        setPanel(2, QStringLiteral("Processing Inquiry (") + comm.fieldByName(QStringLiteral("InquiryID")).asString() +
                        QStringLiteral(")"));
    // The grid and the view's order come back however the walk ends.
    struct Restore {
        QTableView* grid;
        Table& list;
        QString index;
        ~Restore() {
            grid->setUpdatesEnabled(true);
            try {
                if (list.isOpen())
                    list.cancel();
                list.setIndexName(index);
            } catch (const tabledb::DatabaseError&) {
                // Already on the way out with the error that matters.
            }
        }
    } restore{dgInquiries, list, list.indexName()};
    dgInquiries->setUpdatesEnabled(false);
    list.setIndexName(QString());

    const QString companyName =
        m_data->LumCompanyTbl.locate({QStringLiteral("CompanyId")}, {m_transCompanyId})
            ? m_data->LumCompanyTbl.fieldByName(QStringLiteral("Name1")).asString()
            : QStringLiteral("Unknown");
    const QStringList key = {QStringLiteral("CompanyCode"), QStringLiteral("StateCode"), QStringLiteral("UserID"),
                             QStringLiteral("InqID"),       QStringLiteral("ControlNbr"), QStringLiteral("MachineCode")};

    for (comm.first(); !comm.eof();) {
        m_buffer.fill(0);
        const std::uint16_t size = m_tbls->ReadReply(m_buffer);
        const QString inqId = comm.fieldByName(QStringLiteral("InquiryID")).asString();
        const QString control = comm.fieldByName(QStringLiteral("Control")).asString();
        if (list.locate(key, {QString::number(m_transCompanyId), kTN, m_context.UserId, inqId, control,
                              m_context.MachineCode})) {
            const ReplyFault fault = CheckInquiryReply(*m_parser, &list, m_buffer, size);
            if (fault != ReplyFault::None) {
                qCDebug(lcTransmit, "reply refused %s", qPrintable(control));
                m_refusedReplies << inqId + QStringLiteral(" (control number ") + control + QStringLiteral("): ") +
                                        ReplyFaultText(fault);
                comm.deleteRecord();
                continue;
            }
            tabledb::Transaction tx(list.folder(), list.tableName());
            qCDebug(lcTransmit, "applying %s", qPrintable(control));
            // An edit cut short by an error leaves neither view in edit.
            struct CancelEdits {
                Table& header;
                Table& list;
                ~CancelEdits() {
                    for (Table* t : {&header, &list})
                        if (t->isOpen())
                            t->cancel();
                }
            } cancelEdits{header, list};
            header.edit();
            list.edit();
            ParseHostMessage(*m_parser, LayoutInquiry, &header, &list, m_buffer, size);
            header.fieldByName(QStringLiteral("ID")).setAsInteger(m_transCompanyId);
            header.fieldByName(QStringLiteral("MachineCode")).setAsString(m_tbls->MachineCode());
            header.post();
            const QDateTime now = lum::now();
            list.fieldByName(QStringLiteral("S3RequestDate")).setAsString(now.toString(QStringLiteral("MM/dd/yy")));
            list.fieldByName(QStringLiteral("S3RequestTime"))
                .setAsString(QLocale::c().toString(now.time(), QStringLiteral("hh:mm AP")));
            for (const char* field : {"S4DateTitleEstablished", "S6Date1stLien", "S6Date2ndLien", "S6Date3rdLien",
                                      "S6Date4thLien", "S4ExpirationDate"}) {
                tabledb::Field f = list.fieldByName(QString::fromLatin1(field));
                f.setAsString(replyDate(f.asString()));
            }
            const QString kind = list.fieldByName(QStringLiteral("DisplayType")).asString();
            QString title;
            if (kind == QLatin1String("LIC"))
                title = QStringLiteral("Tennessee Tag Inquiry for ");
            else if (kind == QLatin1String("VIN"))
                title = QStringLiteral("Tennessee VIN Inquiry for ");
            else if (kind == QLatin1String("DLN"))
                title = QStringLiteral("Tennessee Driver License Status for ");
            if (!title.isEmpty())
                list.fieldByName(QStringLiteral("S3ReportTitle")).setAsString(title + companyName);
            list.fieldByName(QStringLiteral("InqRecordTransmitOK")).setAsBoolean(true);
            list.post();
            qCDebug(lcTransmit, "applied %s", qPrintable(control));
            tx.commit();
        }
        comm.deleteRecord();
    }

    list.setIndexName(restore.index);
    PrintProcessedInquiries();
    SetGroupCaption();
    reportRefusedReplies();
}

void TfrmTNInquiry::PrintProcessedInquiries() {
    m_markedCount = int(countMarked());
    if (m_markedCount < 1)
        return;
    setPanel(2, QStringLiteral("Printing Inquiry. Please wait..."));
    Table& list = m_data->LumInquiryTbl;
    ShowAllRowsOfThisClerk();
    for (list.first(); !list.eof(); list.next()) {
        if (!qualifies() || !list.fieldByName(QStringLiteral("InqRecordTransmitOK")).asBoolean())
            continue;
        const QString control = list.fieldByName(QStringLiteral("ControlNbr")).asString();
        qCDebug(lcTransmit, "printing %s", qPrintable(control));
        if (!PrintInquiry())
            continue; // not printed: stays replied and marked for a reprint
        qCDebug(lcTransmit, "printed %s", qPrintable(control));
        list.edit();
        tabledb::Field error = list.fieldByName(QStringLiteral("DMVErrorMessage"));
        if (!error.asString().isEmpty()) {
            error.setAsString(QString());
        } else {
            SetRowPrinted();
        }
        list.fieldByName(QStringLiteral("InqRecordSelected")).setAsBoolean(false);
        list.post();
    }
    ApplyFilter();
    SetGroupCaption();
    setPanel(2, QStringLiteral("Printing Complete."));
}

bool TfrmTNInquiry::PrintInquiry() {
    Table& list = m_data->LumInquiryTbl;
    Table& find = m_data->LumInquiryFindTbl;
    auto value = [&list](const char* field) { return list.fieldByName(QString::fromLatin1(field)).asString(); };
    find.setFilters({{QStringLiteral("CompanyCode"), value("CompanyCode")},
                     {QStringLiteral("StateCode"), value("StateCode")},
                     {QStringLiteral("InqID"), value("InqID")},
                     {QStringLiteral("ControlNbr"), value("ControlNbr")},
                     {QStringLiteral("UserID"), m_context.UserId},
                     {QStringLiteral("MachineCode"), m_context.MachineCode}});
    if (!find.isOpen())
        find.open();
    find.first();
    if (find.isEmpty()) {
        MsgOk(QStringLiteral("Unable to find inquiry record to print."), lum::MsgType::Error);
        return true;
    }
    const bool dln = value("DisplayType") == QLatin1String("DLN");
    const bool preview = cbPreviewReports->isChecked();
    if (preview)
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
    return RunInquiryReport(dln, *m_data, preview, this);
}
