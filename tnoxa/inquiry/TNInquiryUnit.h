#pragma once
// The inquiry list window: the working window of the program inside the main
// window. It lists the logged-on user's inquiries of this workstation, marks
// them, starts new ones and opens existing ones in the entry window, deletes
// them, and has the marked ones transmitted and their replies printed by
// the transmission module, whose progress it shows.
#include "InquiryContext.h"
#include "InquiryTransmission.h"

#include <QWidget>

#include <memory>

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QMenu;
class QStatusBar;
class QTableView;
class QToolBar;
class QToolButton;
class TdmLumTbls;
class TdmTNLumData;
class TInquiryGridModel;

class QKeyEvent;

class TfrmTNInquiry : public QWidget, private TTransmissionObserver {
    Q_OBJECT
public:
    // Creates both data modules, makes sure the tables exist, opens the
    // views, applies the list filter and purges old inquiries.
    explicit TfrmTNInquiry(const TInquiryContext& context = TInquiryContext::Current(), QWidget* parent = nullptr);
    ~TfrmTNInquiry() override;

    // Re-reads the tool-bar settings (LargeButtons, ButtonCaptions) for this
    // window and the entry and code windows while they are open.
    void UpdateButtons();

    TdmTNLumData& data() { return *m_data; }
    TdmLumTbls& staging() { return *m_tbls; }
    TInquiryTransmission& transmission() { return *m_transmission; }
    int MarkedCount() const { return m_markedCount; }
    QTableView* grid() const { return dgInquiries; }
    TInquiryGridModel* gridModel() const { return m_model; }

    // The list filter: this user's inquiries of this workstation, printed or
    // not as the check box says. Moves to the first row, sets the caption,
    // recounts the marks and updates the tool bar.
    void ApplyFilter();
    void UpdateToolbarItems();
    void SetGroupCaption();

    // Marks or unmarks the current row.
    void ToggleMark();
    void SelectAll();
    void DeselectAll();

    // Where the grid's current row stands in the list view (0-based), or -1.
    int CurrentRow() const;
    void SetCurrentRow(int row);

public slots:
    void sbNewClick();
    void sbEditOrModifyClick();
    void sbDeleteClick();
    void sbReprintInquiryClick();
    void sbTransmitClick();
    void sbConfigureClick();
    void sbPasswordClick();
    void cbIncludePrintedInquiryClick();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void buildWindow();
    // The tool-bar action that the key stands for, when it is enabled.
    QAction* toolbarActionFor(const QKeyEvent* key) const;
    void sortBy(const QString& indexName);
    void setAllMarks(bool marked);
    bool locateCodes();
    void setCodesPresent(bool present);
    void afterEntryWindow();
    void gridCurrentChanged();
    void runAction(const std::function<void()>& action);
    void setPanel(int panel, const QString& text);
    qint64 countMarked();

    // What the window shows of a transmission.
    void RunSession(const std::function<void()>& session) override;
    void Progress(const QString& step) override;
    void ItemStarted() override;
    bool CancelRequested() override;
    void Status(int panel, const QString& text) override;
    void ListChanged() override;
    void HoldList(bool hold) override;
    void Busy(bool busy) override;
    void Beep() override;
    bool PrintReport(bool dln, TdmTNLumData& data) override;

    TInquiryContext m_context;
    std::unique_ptr<TdmTNLumData> m_data;
    std::unique_ptr<TdmLumTbls> m_tbls;
    TInquiryGridModel* m_model = nullptr;
    int m_markedCount = 0;
    bool m_codesPresent = false;
    bool m_closed = false;

    std::unique_ptr<TInquiryTransmission> m_transmission;

    QToolBar* tbInquiry = nullptr;
    QAction* sbNew = nullptr;
    QAction* sbEditOrModify = nullptr;
    QAction* sbDelete = nullptr;
    QAction* sbReprintInquiry = nullptr;
    QAction* sbTransmit = nullptr;
    QAction* sbHelp = nullptr;
    QAction* sbConfigure = nullptr;
    QAction* sbPassword = nullptr;
    QAction* cmdExit = nullptr;
    QMenu* mnuHelp = nullptr;
    QCheckBox* cbIncludePrintedInquiry = nullptr;
    QCheckBox* cbPreviewReports = nullptr;
    QGroupBox* gbInquiries = nullptr;
    QTableView* dgInquiries = nullptr;
    QStatusBar* sbInquiry = nullptr;
    QLabel* m_panels[3] = {nullptr, nullptr, nullptr};
    QAction* mnuByType = nullptr;
    QAction* mnuByControl = nullptr;
};

// The inquiry data module of the open list window; null while no list window is open.
extern TdmTNLumData* dmTNLumData;
