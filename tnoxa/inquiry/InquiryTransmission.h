#pragma once
// The transmission of the marked inquiries of this workstation to the state
// host, without any window: one host session that sends each marked row and
// keeps each reply in the staging table, then the replies spread over their
// inquiry rows, then a reply report printed for each replied row.
//
// A window drives it and watches it through a TTransmissionObserver (the
// progress of the session, Cancel, the list's status texts, the reports);
// a test or a command-line program runs it with no observer at all.
// Messages for the clerk go through the message-box seam.
#include "InquiryContext.h"

#include <_Cparse.h>

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <cstdint>
#include <functional>
#include <memory>

class TdmLumTbls;
class TdmTNLumData;

// What a window shows of a transmission. Every member does nothing (or the
// plain thing) unless a window overrides it; each is called on the thread
// that runs the transmission.
class TTransmissionObserver {
public:
    virtual ~TTransmissionObserver() = default;
    // Runs the host session; a window shows its progress window around it.
    virtual void RunSession(const std::function<void()>& session) { session(); }
    // The session's step ("Sending and receiving ...").
    virtual void Progress(const QString& step) { (void)step; }
    // An inquiry is about to be sent: its item clock starts over.
    virtual void ItemStarted() {}
    // Asked between inquiries and while the host is answering; true ends
    // the session.
    virtual bool CancelRequested() { return false; }
    // A text for the status bar's panel (1 or 2).
    virtual void Status(int panel, const QString& text) { (void)panel, (void)text; }
    // The rows of the inquiry list changed: the window reads them again.
    virtual void ListChanged() {}
    // While true the list's rows are walked and edited: the window stops
    // painting them.
    virtual void HoldList(bool hold) { (void)hold; }
    // Reply processing and printing under way: the hourglass.
    virtual void Busy(bool busy) { (void)busy; }
    virtual void Beep() {}
    // Prints (or previews) the reply report of the row the find view holds;
    // true when it was printed. By default: the reports printer, no preview.
    virtual bool PrintReport(bool dln, TdmTNLumData& data);
};

// How a transmission ended.
struct TTransmitResult {
    int OpenResult = 0;       // the host library's result of opening the session
    int Sent = 0;             // inquiries sent
    bool Cancelled = false;   // the clerk ended the session
    QString HostStatus;       // the status of the last reply header
};

class TInquiryTransmission {
public:
    // Works on the data modules of a list window (or of a program's own):
    // the list view holds the clerk's rows, the staging tables the replies.
    TInquiryTransmission(TdmTNLumData& data, TdmLumTbls& staging, const TInquiryContext& context,
                         TTransmissionObserver* observer = nullptr);
    ~TInquiryTransmission();
    TInquiryTransmission(const TInquiryTransmission&) = delete;
    TInquiryTransmission& operator=(const TInquiryTransmission&) = delete;

    void setObserver(TTransmissionObserver* observer);
    // The company the list window works for, once it is known.
    void setCompanyId(int companyId) { m_context.CompanyId = companyId; }

    // The whole transmission: the session, then the replies processed and
    // printed. A table that another program holds locked is a message; the
    // replies received up to then are still processed, and every row
    // without its reply stays marked for the next transmission.
    TTransmitResult Transmit();

    // Each reply of the staging table lands in its inquiry row, one
    // transaction each; then the replied rows are printed. A record that is
    // no reply to its inquiry leaves the row as it is, marked, and the clerk
    // is told which inquiry it was.
    void ProcessReplies();
    // Prints the replied marked rows of this clerk on this workstation and
    // records them as printed.
    void PrintProcessedInquiries();
    // Prints the list's current row; false when the report was not printed.
    bool PrintInquiry();

    // Rows of this clerk on this workstation that are marked and not printed.
    int MarkedCount();
    // The list view shows every row of this clerk on this workstation,
    // printed or not (the print walks); the rows of other users stay out.
    void ShowAllRowsOfThisClerk();
    // Records the list's current row, in edit, as printed today.
    void SetRowPrinted();
    // The list's current row is marked on this workstation.
    bool Qualifies();

private:
    void runSession();
    void writeHeaderRow(bool first);
    void exchange(const QString& inqId, const QString& control);
    // Tells the clerk, in one box, which inquiries got no valid reply.
    void reportRefusedReplies();
    bool locateCodes();
    TTransmissionObserver& observer() { return *m_observer; }

    TdmTNLumData& m_data;
    TdmLumTbls& m_tbls;
    TInquiryContext m_context;
    TTransmissionObserver m_plain;
    TTransmissionObserver* m_observer = &m_plain;

    std::unique_ptr<TParse> m_parser;
    HostBuffer m_buffer{};
    std::uint16_t m_length = 0;
    int m_sendResult = 0;
    int m_transMarked = 0;
    int m_transCompanyId = 0;
    QString m_cmf;
    QString m_dmvCode;
    QVariantList m_headerKey;
    TTransmitResult m_result;
    // Inquiries whose record was refused, as the clerk is told of them.
    QStringList m_refusedReplies;
};

// Makes sure the inquiry and staging tables exist and opens the views a list
// window (or a transmission of its own) works on: the companies, the codes
// and the list of this clerk's unprinted inquiries of this workstation.
void OpenInquiryViews(TdmTNLumData& data, const TInquiryContext& context);
