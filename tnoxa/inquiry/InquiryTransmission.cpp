/*
 * Runs one transmission of a clerk's marked inquiries. Transmit opens a host session through
 * runSession, which walks the list view, writes a comm header row and exchanges one formatted
 * message for each qualifying row, keeping good replies in the staging table. Afterwards
 * ProcessReplies applies each staged reply to its inquiry row in a transaction, then
 * PrintProcessedInquiries prints the replied rows and clears their marks. The parser, buffer,
 * header key, result and refused-reply list are member state shared across these steps, and
 * Transmit resets them at its start. The observer receives progress, status, busy and list-change
 * calls, and falls back to a member that does nothing.
 */
#include "InquiryTransmission.h"

#include "InquiryPrinting.h"
#include "LumData.h"

#include <CMsgDlg.h>
#include <Clock.h>
#include <HostCalls.h>
#include <HostStatus.h>
#include <LumTbls.h>
#include <Nexa32.h>
#include <TN_GLob.h>
#include <TN_parse.h>

#include <QLocale>
#include <QLoggingCategory>

using tabledb::Table;

// The steps of a transmission, one line each (off unless the category's
// debug output is turned on): where a run stood when it ended.
Q_LOGGING_CATEGORY(lcTransmit, "lum.transmit", QtInfoMsg)

namespace {

const QString kTN = QStringLiteral("TN");
// State code of the comm header rows, used both to write them and to find them again; list rows
// use kTN instead.
const QString kHeaderState = QStringLiteral("TN02");

// Status "2" or "A" in a reply header ends the walk in runSession, and exchange keeps such a reply
// out of staging.
bool stopsSession(const QString& status) {
    return status == QLatin1String("2") || status == QLatin1String("A");
}

// A reply date yyyymmdd as mm/dd/yyyy; anything else is dropped.
QString replyDate(const QString& value) {
    const QString v = value.trimmed();
    if (v.size() != 8)
        return {};
    // Reorders by position without checking digits: characters 5-6, then 7-8, then 1-4, joined by
    // slashes. A trimmed value of any other length, empty included, comes back empty.
    return v.mid(4, 2) + QLatin1Char('/') + v.mid(6, 2) + QLatin1Char('/') + v.left(4);
}

// An error of the header row: it ends the session, after its message.
struct EHeaderWrite {
    // Carries the database error out of writeHeaderRow, which has already shown its message, so
    // that Transmit can tell this case apart from table errors it still has to show.
    tabledb::DatabaseError error;
};

// The list filter of a list window that does not show printed rows.
void applyListFilter(Table& list, const TInquiryContext& context) {
    // Equality filters on user, machine, printed "No" and state TN. Calling this again after
    // ShowAllRowsOfThisClerk hides the printed rows once more.
    list.setFilters({{QStringLiteral("UserID"), context.UserId},
                     {QStringLiteral("MachineCode"), context.MachineCode},
                     {QStringLiteral("InqRecordPrinted"), QStringLiteral("No")},
                     {QStringLiteral("StateCode"), kTN}});
}

// One send-and-receive, owned by the call itself: when the clerk gives up
// on it, the host thread still writes into these bytes until the call ends.
struct TExchangeCall {
    // Held through a shared_ptr in exchange, so the lambda given to RunHostCall keeps the buffer,
    // length and strings alive even after exchange has returned on a cancel.
    HostBuffer buffer{};
    unsigned short length = 0;
    NexaShortString cmf;
    NexaShortString tranCode{"T01 "};
};

} // namespace

bool TTransmissionObserver::PrintReport(bool dln, TdmTNLumData& data) {
    return RunInquiryReport(dln, data, false, nullptr);
}

void OpenInquiryViews(TdmTNLumData& data, const TInquiryContext& context) {
    try {
        EnsureStagingTables(data.DataDir());
        data.EnsureInquiryTables();
    } catch (const tabledb::DatabaseError&) {
        // Opening the views below reports what is wrong with the tables.
    }
    // Opened without a filter; ProcessReplies looks up the company name in it by CompanyId.
    data.LumCompanyTbl.open();
    // The filter is set before open, so the first read already sees only this clerk's unprinted TN
    // rows.
    applyListFilter(data.LumInquiryTbl, context);
    data.LumInquiryTbl.open();
    // The find view is opened where it is first used (the duplicate check,
    // printing), with the filter of that use: opened here on its own it
    // would read every row of the table.
    data.LumCodesTbl.open();
}

TInquiryTransmission::TInquiryTransmission(TdmTNLumData& data, TdmLumTbls& staging, const TInquiryContext& context,
                                           TTransmissionObserver* observer)
    : m_data(data), m_tbls(staging), m_context(context) {
    setObserver(observer);
}

TInquiryTransmission::~TInquiryTransmission() = default;

void TInquiryTransmission::setObserver(TTransmissionObserver* observer) {
    // A null observer falls back to the member m_plain, so observer() always has an object and no
    // caller checks for null.
    m_observer = observer ? observer : &m_plain;
}

TTransmitResult TInquiryTransmission::Transmit() {
    // A fresh parser for each run, with date style 'L'; it is dropped again at the end of
    // Transmit.
    m_parser = std::make_unique<TParse>();
    m_parser->DateStyle = 'L';
    // A nonzero CurrentCompanyId wins; zero falls back to the context's company.
    m_transCompanyId = CurrentCompanyId ? CurrentCompanyId : m_context.CompanyId;
    // Cleared so that Sent, HostStatus, the send result and the refusals describe only this call.
    m_result = {};
    m_sendResult = 0;
    m_refusedReplies.clear();

    auto reportTableError = [](const tabledb::DatabaseError& e) { MsgOk(e.message(), lum::MsgType::Error); };
    try {
        m_tbls.ClearInquiryStaging();
        // The default RunSession just calls the lambda; a window can wrap it in its progress
        // window.
        observer().RunSession([this] { runSession(); });
    } catch (const EHeaderWrite&) {
        // The session ended after "Unable to write comm header."; the replies
        // received before it are processed below all the same.
    } catch (const tabledb::DatabaseError& e) {
        reportTableError(e);
    }

    observer().Busy(true);
    // The destructor of this local turns Busy off on every path out, including exceptions from the
    // message boxes or the table calls below.
    struct Idle {
        TTransmissionObserver& o;
        ~Idle() { o.Busy(false); }
    } idle{observer()};
    // A failed or cancelled open skips reply processing. A cancel sets OpenResult to
    // NEXA_RC_ABORTED but is not reported as a communication error, since the clerk asked for it.
    if (m_result.OpenResult != 0) {
        if (!m_result.Cancelled)
            ReportCommResult(m_result.OpenResult);
    } else {
        try {
            // Replies are processed only when staging holds at least one; the filter and
            // ListChanged below run either way.
            if (m_tbls.CommTbl.isOpen() && !m_tbls.CommTbl.isEmpty())
                ProcessReplies();
        } catch (const tabledb::DatabaseError& e) {
            reportTableError(e);
        }
        // Reapplied on every path here, because the print step widens the filter through
        // ShowAllRowsOfThisClerk.
        applyListFilter(m_data.LumInquiryTbl, m_context);
        observer().ListChanged();
        m_tbls.CloseInquiryStaging();
    }
    // Refusals gathered in exchange are shown even when processing threw. When ProcessReplies
    // already showed and cleared them, this call shows nothing.
    reportRefusedReplies();
    // With the parser gone, a later direct ProcessReplies call builds its own and takes the
    // company from the context.
    m_parser.reset();
    return m_result;
}

void TInquiryTransmission::reportRefusedReplies() {
    if (m_refusedReplies.isEmpty())
        return;
    MsgOk(QStringLiteral("No valid reply came from the host for:\n") + m_refusedReplies.join(QLatin1Char('\n')) +
              QStringLiteral("\nThese inquiries are unchanged and stay marked for the next transmission."),
          lum::MsgType::Warning);
    // Cleared so that the second call, in Transmit after ProcessReplies, does not show the same
    // list again.
    m_refusedReplies.clear();
}

void TInquiryTransmission::runSession() {
    observer().Progress(QStringLiteral("Opening communications session."));
    auto cancelled = [this] { return observer().CancelRequested(); };
    const NexaShortString user(m_context.UserId.toStdString());
    const NexaShortString access(TGlobal().AccessString().toStdString());
    // An empty optional means the cancel won. That is recorded as Cancelled with OpenResult
    // NEXA_RC_ABORTED, so Transmit skips reply processing and closeSession posts the close instead
    // of waiting.
    const std::optional<int> opened =
        RunHostCall([user, access] { return int(NexaLumHostOpen(0, user, access)); }, cancelled);
    m_result.Cancelled = !opened;
    m_result.OpenResult = opened ? *opened : NEXA_RC_ABORTED;
    qCDebug(lcTransmit, "session opened: %d", m_result.OpenResult);
    // Ends the library's session. After a call given up on, the close waits
    // on the host thread for that call's end; nobody waits for it here.
    auto closeSession = [this] {
        observer().Progress(QStringLiteral("Closing communications session."));
        if (m_result.Cancelled)
            PostHostCall([] { return int(NexaLumHostClose()); });
        else
            RunHostCall([] { return int(NexaLumHostClose()); });
    };
    // closeSession runs after this block whatever the open returned, and through the catch below
    // before any exception leaves.
    if (m_result.OpenResult == 0) {
        try {
            observer().Status(1, QString());
            m_tbls.OpenInquiryStaging();
            Table& list = m_data.LumInquiryTbl;
            // Counts the rows with InqRecordSelected set in the current view; the count serves
            // only as the "of N" total in exchange's progress text.
            m_transMarked = 0;
            const int selected = list.fieldByName(QStringLiteral("InqRecordSelected")).index();
            for (list.first(); !list.eof(); list.next())
                if (list.field(selected).asBoolean())
                    ++m_transMarked;
            // The company's LumCode from the codes row becomes the CMF sent with each call and the
            // header's CompCode. When no codes row is found, it is empty.
            m_cmf = locateCodes() ? m_data.LumCodesTbl.fieldByName(QStringLiteral("LumCode")).asString() : QString();
            // The DMV code is read only when the codes view has rows and the CMF is not empty;
            // otherwise the header's Reference is written empty.
            m_dmvCode = m_data.LumCodesTbl.isEmpty() || m_cmf.isEmpty()
                            ? QString()
                            : m_data.LumCodesTbl.fieldByName(QStringLiteral("DMVCode")).asString();

            for (list.first(); !list.eof(); list.next()) {
                if (!Qualifies())
                    continue;
                // Zeroed so that bytes of the previous message or reply cannot trail a shorter
                // message formatted into the same buffer.
                m_buffer.fill(0);
                // ItemStarted comes before the cancel check, so the item clock restarts even for a
                // row that is then not sent.
                observer().ItemStarted();
                if (observer().CancelRequested()) {
                    m_result.Cancelled = true;
                    break;
                }
                const QString inqId = list.fieldByName(QStringLiteral("InqID")).asString();
                const QString control = list.fieldByName(QStringLiteral("ControlNbr")).asString();
                // Only the first send builds m_headerKey from scratch. Later sends use the key
                // that exchange read back from the last posted reply header, so that row is found
                // and replaced.
                writeHeaderRow(m_result.Sent == 0);
                // Formats the current header row and list row into m_buffer and sets m_length for
                // exchange.
                FormatHostMessage(*m_parser, LayoutInquiry, &m_tbls.CommHdrInqTbl, &list, m_buffer, m_length);
                // Counted before exchange, so the first row's progress text reads "1 of N".
                ++m_result.Sent;
                exchange(inqId, control);
                // The walk stops on a stopping status or on any send result other than
                // NEXA_RC_REPLY, such as a host message or an abandoned call. A refused reply
                // still returns NEXA_RC_REPLY with status "0", so the walk goes on.
                if (stopsSession(m_result.HostStatus) || m_sendResult != NEXA_RC_REPLY)
                    break;
            }
            // Nothing sent, nothing to report: a status from an earlier
            // transmission is not this one's.
            if (m_result.Sent > 0)
                ReportHostStatus(m_result.HostStatus);
        } catch (...) {
            // Closes the session before rethrowing an EHeaderWrite or table error, which Transmit
            // then catches.
            closeSession();
            throw;
        }
    }
    closeSession();
}

void TInquiryTransmission::writeHeaderRow(bool first) {
    Table& header = m_tbls.CommHdrInqTbl;
    try {
        const QStringList key = {QStringLiteral("ID"), QStringLiteral("MachineCode"), QStringLiteral("StateCode")};
        if (first)
            m_headerKey = {m_transCompanyId, m_tbls.MachineCode(), kHeaderState};
        // The previous header row is deleted so that the append below takes its place. An empty
        // key, before any header was written, skips the search.
        if (!m_headerKey.isEmpty() && header.locate(key, m_headerKey))
            header.deleteRecord();
        header.append();
        header.fieldByName(QStringLiteral("ID")).setAsInteger(m_transCompanyId);
        header.fieldByName(QStringLiteral("MachineCode")).setAsString(m_tbls.MachineCode());
        header.fieldByName(QStringLiteral("Reference")).setAsString(m_dmvCode);
        header.fieldByName(QStringLiteral("CompCode")).setAsString(m_cmf);
        header.fieldByName(QStringLiteral("StateCode")).setAsString(kHeaderState);
        header.fieldByName(QStringLiteral("TranType")).setAsString(QStringLiteral("TINQ"));
        header.fieldByName(QStringLiteral("Version")).setAsString(TGlobal().MessageVersion());
        header.post();
        // Recorded after the post, so the next call finds and deletes this row unless a reply
        // header replaces the key first.
        m_headerKey = {m_transCompanyId, m_tbls.MachineCode(), kHeaderState};
    } catch (const tabledb::DatabaseError& e) {
        // cancel drops the half-written append. The beep and message come before the throw because
        // Transmit's catch of EHeaderWrite shows nothing further.
        header.cancel();
        observer().Beep();
        MsgOk(QStringLiteral("Unable to write comm header."), lum::MsgType::Error);
        throw EHeaderWrite{e};
    }
}

void TInquiryTransmission::exchange(const QString& inqId, const QString& control) {
    // Reset to "0" so that an abandoned call or a non-reply result leaves neither the previous
    // reply's status nor a stopping one.
    m_result.HostStatus = QStringLiteral("0");
    observer().Progress(QStringLiteral("Sending and receiving ") + inqId + QStringLiteral(", ") +
                        QString::number(m_result.Sent) + QStringLiteral(" of ") + QString::number(m_transMarked) +
                        QStringLiteral("."));
    // The host call works on copies of the buffer, length and CMF in a shared object; they are
    // copied back into the members only when the call returns.
    auto call = std::make_shared<TExchangeCall>();
    call->buffer = m_buffer;
    call->length = m_length;
    call->cmf = NexaShortString(m_cmf.toStdString());
    qCDebug(lcTransmit, "sending %d %s", m_result.Sent, qPrintable(control));
    const std::optional<int> rc = RunHostCall(
        [call] { return int(NexaLumHostSendRcv(call->buffer.data(), &call->length, call->cmf, call->tranCode)); },
        [this] { return observer().CancelRequested(); });
    if (!rc) {
        // The clerk gave up on the host's answer: the session ends here, the
        // row stays marked, and an answer that comes later is dropped with
        // the call.
        qCDebug(lcTransmit, "abandoned %d %s", m_result.Sent, qPrintable(control));
        m_result.Cancelled = true;
        // With NEXA_RC_ABORTED the loop in runSession stops, and because Cancelled is set,
        // closeSession posts the close.
        m_sendResult = NEXA_RC_ABORTED;
        return;
    }
    m_sendResult = *rc;
    m_buffer = call->buffer;
    m_length = call->length;
    switch (m_sendResult) {
    case NEXA_RC_REPLY: {
        // A record that is no reply to this inquiry is not taken, neither
        // its status nor its data: the row stays as it is, marked, and the
        // walk goes on.
        const ReplyFault fault =
            CheckInquiryReply(*m_parser, &m_tbls.CommHdrInqTbl, &m_data.LumInquiryTbl, m_buffer, m_length);
        if (fault != ReplyFault::None) {
            qCDebug(lcTransmit, "reply refused %d %s", m_result.Sent, qPrintable(control));
            // Each entry reads as the inquiry ID, its control number in parentheses and the fault
            // text; all of them go into one box at the end.
            m_refusedReplies << inqId + QStringLiteral(" (control number ") + control + QStringLiteral("): ") +
                                           ReplyFaultText(fault);
            break;
        }
        Table& header = m_tbls.CommHdrInqTbl;
        // The reply header is parsed into the current header row, the one writeHeaderRow just
        // posted, and posted again so its Status can be read.
        header.edit();
        ParseHostMessage(*m_parser, LayoutReplyHeader, &header, nullptr, m_buffer, m_length);
        header.post();
        m_result.HostStatus = header.fieldByName(QStringLiteral("Status")).asString();
        // The key is read back from the posted row, so the next writeHeaderRow deletes exactly
        // this row even if parsing changed its key fields.
        m_headerKey = {header.fieldByName(QStringLiteral("ID")).asInteger(),
                       header.fieldByName(QStringLiteral("MachineCode")).asString(),
                       header.fieldByName(QStringLiteral("StateCode")).asString()};
        // A stopping status keeps the reply out of staging, so ProcessReplies never applies it and
        // the row stays marked.
        if (!stopsSession(m_result.HostStatus)) {
            m_tbls.AppendReply(m_transCompanyId, control, inqId, m_buffer, m_length);
            qCDebug(lcTransmit, "reply kept %d %s", m_result.Sent, qPrintable(control));
        }
        break;
    }
    case NEXA_RC_HOST_MESSAGE:
        ShowHostMessage(m_buffer);
        break;
    // Communication failures are reported here for each call; runSession then stops, because the
    // result is not NEXA_RC_REPLY.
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
// carrying another request back, or with values that do not read) leaves the
// row as it is, marked for the next transmission, and the clerk is told which
// inquiry it was.
void TInquiryTransmission::ProcessReplies() {
    // Its own guard lets ProcessReplies run alone. Inside Transmit, Busy(false) from here fires
    // before the outer guard's.
    observer().Busy(true);
    struct Idle {
        TTransmissionObserver& o;
        ~Idle() { o.Busy(false); }
    } idle{observer()};
    // Only when called outside Transmit: the parser is made here and the company comes from the
    // context, not from CurrentCompanyId.
    if (!m_parser) {
        m_parser = std::make_unique<TParse>();
        m_parser->DateStyle = 'L';
        m_transCompanyId = m_context.CompanyId;
    }
    Table& comm = m_tbls.CommTbl;
    Table& header = m_tbls.CommHdrInqTbl;
    Table& list = m_data.LumInquiryTbl;
    // The status text names only the first staged reply's inquiry.
    comm.first();
    if (!comm.eof())
        observer().Status(2, QStringLiteral("Processing Inquiry (") +
                                 comm.fieldByName(QStringLiteral("InquiryID")).asString() + QStringLiteral(")"));
    // The list and the view's order come back however the walk ends.
    struct Restore {
        TTransmissionObserver& o;
        Table& list;
        QString index;
        // HoldList(false) comes first, so the window paints again even when cancel or setIndexName
        // throws.
        ~Restore() {
            o.HoldList(false);
            try {
                if (list.isOpen())
                    list.cancel();
                list.setIndexName(index);
            } catch (const tabledb::DatabaseError&) {
                // Already on the way out with the error that matters.
            }
        }
    } restore{observer(), list, list.indexName()};
    observer().HoldList(true);
    // The view's index is cleared while rows are located and edited; it is put back before
    // printing, and again by the guard.
    list.setIndexName(QString());

    // Without a matching company row, the report titles end in "Unknown".
    const QString companyName =
        m_data.LumCompanyTbl.locate({QStringLiteral("CompanyId")}, {m_transCompanyId})
            ? m_data.LumCompanyTbl.fieldByName(QStringLiteral("Name1")).asString()
            : QStringLiteral("Unknown");
    const QStringList key = {QStringLiteral("CompanyCode"), QStringLiteral("StateCode"), QStringLiteral("UserID"),
                             QStringLiteral("InqID"),       QStringLiteral("ControlNbr"), QStringLiteral("MachineCode")};

    // The loop never calls next(): every pass ends in comm.deleteRecord(), whether the reply was
    // applied, refused or had no row, and the walk ends when comm reaches eof.
    for (comm.first(); !comm.eof();) {
        m_buffer.fill(0);
        const std::uint16_t size = m_tbls.ReadReply(m_buffer);
        const QString inqId = comm.fieldByName(QStringLiteral("InquiryID")).asString();
        const QString control = comm.fieldByName(QStringLiteral("Control")).asString();
        // All six fields must match. A reply whose row was deleted, or that belongs to another
        // user or machine, finds nothing, and its staged record is just removed.
        if (list.locate(key, {QString::number(m_transCompanyId), kTN, m_context.UserId, inqId, control,
                              m_context.MachineCode})) {
            // A refused record is dropped from staging without touching the row, which keeps its
            // mark for the next transmission.
            const ReplyFault fault = CheckInquiryReply(*m_parser, &header, &list, m_buffer, size);
            if (fault != ReplyFault::None) {
                qCDebug(lcTransmit, "reply refused %s", qPrintable(control));
                m_refusedReplies << inqId + QStringLiteral(" (control number ") + control +
                                               QStringLiteral("): ") + ReplyFaultText(fault);
                comm.deleteRecord();
                continue;
            }
            // The commit comes only after list.post. An exception before it leaves through
            // CancelEdits and the end of this scope without committing.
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
            // Written after the parse, so the header row carries this transmission's company and
            // machine whatever the reply held.
            header.fieldByName(QStringLiteral("ID")).setAsInteger(m_transCompanyId);
            header.fieldByName(QStringLiteral("MachineCode")).setAsString(m_tbls.MachineCode());
            header.post();
            const QDateTime now = lum::now();
            // A two-digit year; the time goes through the C locale, so AM and PM are not
            // translated.
            list.fieldByName(QStringLiteral("S3RequestDate")).setAsString(now.toString(QStringLiteral("MM/dd/yy")));
            list.fieldByName(QStringLiteral("S3RequestTime"))
                .setAsString(QLocale::c().toString(now.time(), QStringLiteral("hh:mm AP")));
            // Dates parsed from the reply into these six fields are yyyymmdd and are rewritten by
            // replyDate; any value not eight characters long is blanked.
            for (const char* field : {"S4DateTitleEstablished", "S6Date1stLien", "S6Date2ndLien", "S6Date3rdLien",
                                      "S6Date4thLien", "S4ExpirationDate"}) {
                tabledb::Field f = list.fieldByName(QString::fromLatin1(field));
                f.setAsString(replyDate(f.asString()));
            }
            // Only LIC, VIN and DLN set S3ReportTitle; any other kind keeps the value the parse
            // left in it.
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
            // PrintProcessedInquiries prints only rows with this flag set.
            list.fieldByName(QStringLiteral("InqRecordTransmitOK")).setAsBoolean(true);
            list.post();
            qCDebug(lcTransmit, "applied %s", qPrintable(control));
            tx.commit();
        }
        comm.deleteRecord();
    }

    // Restored before printing, so the print walk runs in the view's usual order.
    list.setIndexName(restore.index);
    PrintProcessedInquiries();
    observer().ListChanged();
    reportRefusedReplies();
}

void TInquiryTransmission::PrintProcessedInquiries() {
    // MarkedCount counts in the database with SQL rather than through the view; with no marked
    // unprinted rows, nothing is printed and the filter is left as it is.
    if (MarkedCount() < 1)
        return;
    observer().Status(2, QStringLiteral("Printing Inquiry. Please wait..."));
    Table& list = m_data.LumInquiryTbl;
    // Widened so that setting InqRecordPrinted to "Yes" does not drop the current row out of the
    // view during the walk.
    ShowAllRowsOfThisClerk();
    for (list.first(); !list.eof(); list.next()) {
        if (!Qualifies() || !list.fieldByName(QStringLiteral("InqRecordTransmitOK")).asBoolean())
            continue;
        const QString control = list.fieldByName(QStringLiteral("ControlNbr")).asString();
        qCDebug(lcTransmit, "printing %s", qPrintable(control));
        if (!PrintInquiry())
            continue; // not printed: stays replied and marked for a reprint
        qCDebug(lcTransmit, "printed %s", qPrintable(control));
        list.edit();
        tabledb::Field error = list.fieldByName(QStringLiteral("DMVErrorMessage"));
        // A row with a DMV error message only has the message cleared and is not recorded as
        // printed; either way its mark is removed.
        if (!error.asString().isEmpty()) {
            error.setAsString(QString());
        } else {
            SetRowPrinted();
        }
        list.fieldByName(QStringLiteral("InqRecordSelected")).setAsBoolean(false);
        list.post();
    }
    // The unprinted-only filter returns, hiding the rows just recorded as printed.
    applyListFilter(list, m_context);
    observer().ListChanged();
    observer().Status(2, QStringLiteral("Printing Complete."));
}

bool TInquiryTransmission::PrintInquiry() {
    Table& list = m_data.LumInquiryTbl;
    Table& find = m_data.LumInquiryFindTbl;
    auto value = [&list](const char* field) { return list.fieldByName(QString::fromLatin1(field)).asString(); };
    // The find view is narrowed to the current list row's key fields, so the report reads that
    // inquiry.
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
        // Returns true after the message, so PrintProcessedInquiries goes on to edit the row as if
        // it had been printed.
        return true;
    }
    // DisplayType "DLN" chooses the driver licence report; any other kind gets the vehicle report.
    return observer().PrintReport(value("DisplayType") == QLatin1String("DLN"), m_data);
}

int TInquiryTransmission::MarkedCount() {
    // The four values bind in order to the placeholders, and rows[0][0] holds the single COUNT(*)
    // value.
    return int(tabledb::execSql(m_data.DataDir(),
                                QStringLiteral("SELECT COUNT(*) FROM \"%1\" WHERE UserID = ? AND MachineCode = ? AND "
                                               "InqRecordPrinted = ? AND StateCode = ? AND InqRecordSelected = 1")
                                    .arg(QString::fromLatin1(kInquiryTable)),
                                {m_context.UserId, m_context.MachineCode, QStringLiteral("No"), kTN})
                   .rows[0][0]
                   .toLongLong());
}

void TInquiryTransmission::ShowAllRowsOfThisClerk() {
    m_data.LumInquiryTbl.setFilters({{QStringLiteral("UserID"), m_context.UserId},
                                     {QStringLiteral("MachineCode"), m_context.MachineCode},
                                     {QStringLiteral("StateCode"), kTN}});
}

void TInquiryTransmission::SetRowPrinted() {
    Table& list = m_data.LumInquiryTbl;
    list.fieldByName(QStringLiteral("PrintInqResponse")).setAsBoolean(false);
    list.fieldByName(QStringLiteral("InqRecordPrinted")).setAsString(QStringLiteral("Yes"));
    list.fieldByName(QStringLiteral("InqRecordPrintedDate")).setAsDate(lum::today());
}

bool TInquiryTransmission::Qualifies() {
    Table& list = m_data.LumInquiryTbl;
    // The MachineCode check repeats the filter's, so a row of another workstation does not qualify
    // even under a wider filter.
    return list.fieldByName(QStringLiteral("InqRecordSelected")).asBoolean() &&
           list.fieldByName(QStringLiteral("MachineCode")).asString() == m_context.MachineCode;
}

bool TInquiryTransmission::locateCodes() {
    Table& codes = m_data.LumCodesTbl;
    // Refreshed so that the locate sees changes made to the codes since the view was opened.
    codes.refresh();
    return codes.locate({QStringLiteral("CompanyID"), QStringLiteral("StateCode")}, {m_context.CompanyId, kTN});
}
