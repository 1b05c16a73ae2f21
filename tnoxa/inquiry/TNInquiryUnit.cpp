/*
 * Lists the clerk's inquiries for this workstation and drives the actions on them. The constructor
 * opens the data module and its views, builds the window, purges old rows and filters the list.
 * From then on every tool bar, popup, check box and key action runs through runAction, so a
 * database error ends as a message. Marks live in the InqRecordSelected field, and m_markedCount
 * mirrors them to enable Print and Transmit. The entry and code windows run modally, and the list
 * is reloaded after them. Closing unmarks this workstation's rows, closes the tables and queues
 * the host close.
 */
#include "TNInquiryUnit.h"

#include "InquiryGridModel.h"
#include "InquiryToolbar.h"
#include "InquiryTransmission.h"
#include "LumData.h"
#include "TNInquiryInput.h"

#include <CMsgDlg.h>
#include <HostCalls.h>
#include <HostStatus.h>
#include <LumDmvCodes.h>
#include <LumTbls.h>
#include <Nexa32.h>
#include <TN_GLob.h>
#include <TN_about.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

using tabledb::Table;

// Points at the data module of the window constructed last; the destructor clears it only while it
// still points at that window's module.
TdmTNLumData* dmTNLumData = nullptr;

namespace {

// The state code that every filter, count and codes lookup in this window narrows to.
const QString kTN = QStringLiteral("TN");

// Marked rows of this workstation on aqua; red text where such a row is
// highlighted (the current row or a row selected in the grid).
class TInquiryGridDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Only rows that are both marked and this workstation's get the aqua fill; every other row is
    // painted the default way.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (!(index.data(TInquiryGridModel::MarkedRole).toBool() && index.data(TInquiryGridModel::OwnRowRole).toBool())) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem opt(option);
        const bool highlighted = opt.state & QStyle::State_Selected;
        // The selected state is cleared so the style's selection highlight does not cover the aqua
        // fill; the red text then stands for the highlight instead.
        opt.state &= ~QStyle::State_Selected;
        opt.palette.setColor(QPalette::Text, highlighted ? QColor(Qt::red) : QColor(Qt::black));
        painter->fillRect(opt.rect, QColor(Qt::cyan));
        QStyledItemDelegate::paint(painter, opt, index);
    }
    // Covers marked rows that paint leaves to the default path: a selected marked row keeps the
    // normal highlight but gets red text.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.data(TInquiryGridModel::MarkedRole).toBool() && (option->state & QStyle::State_Selected))
            option->palette.setColor(QPalette::Text, Qt::red);
    }
};

// The cursor of the program: the hourglass while an operation runs.
struct WaitCursor {
    // Override cursors stack, so each WaitCursor pushes one and pops exactly that one when its
    // scope ends, also when an exception leaves the scope.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace

TfrmTNInquiry::TfrmTNInquiry(const TInquiryContext& context, QWidget* parent) : QWidget(parent), m_context(context) {
    WaitCursor wait;
    setObjectName(QStringLiteral("frmTNInquiry"));
    setWindowTitle(QStringLiteral("Vuzidedod Ozozivi Window"));
    setAttribute(Qt::WA_DeleteOnClose, false);

    // The data module and the tables module are owned here; the transmission module and the grid
    // model get references to them, so these must be made first.
    m_data = std::make_unique<TdmTNLumData>();
    m_tbls = std::make_unique<TdmLumTbls>();
    // Published before the views open, so code reading the global during construction already sees
    // this window's module.
    dmTNLumData = m_data.get();

    OpenInquiryViews(*m_data, m_context);
    // This window is the transmission's observer: Progress, Status, ListChanged, HoldList and the
    // other callbacks come back to its members.
    m_transmission =
        std::make_unique<TInquiryTransmission>(*m_data, *m_tbls, m_context, static_cast<TTransmissionObserver*>(this));

    // The grid model is built on LumInquiryTbl here, so it must come after the views are open and
    // before ApplyFilter reloads it.
    buildWindow();
    // The purge walks the rows of the list filter set above.
    m_data->RemoveOldInquiries();
    ApplyFilter();
    UpdateButtons();
}

// The unique_ptr members free the modules after this body runs; the check leaves alone a global
// that a later window has taken over.
TfrmTNInquiry::~TfrmTNInquiry() {
    if (dmTNLumData == m_data.get())
        dmTNLumData = nullptr;
}

// Builds the tool bar, the two check boxes, the grid in its group box, the grid's popup and the
// status bar, then connects the actions once all of these exist.
void TfrmTNInquiry::buildWindow() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    tbInquiry = new QToolBar(this);
    tbInquiry->setObjectName(QStringLiteral("tbInquiry"));
    tbInquiry->setMovable(false);
    sbNew = AddToolButton(tbInquiry, QStringLiteral("sbNew"), QStringLiteral("&New"), QStringLiteral("document-new"),
                          QStringLiteral("Create a new inquiry."));
    sbEditOrModify = AddToolButton(tbInquiry, QStringLiteral("sbEditOrModify"), QStringLiteral("&Open"),
                                   QStringLiteral("document-open"), QStringLiteral("Open the selected inquiry."));
    sbDelete = AddToolButton(tbInquiry, QStringLiteral("sbDelete"), QStringLiteral("&Delete"),
                             QStringLiteral("edit-delete"), QStringLiteral("Delete the selected inquiries."));
    sbReprintInquiry = AddToolButton(tbInquiry, QStringLiteral("sbReprintInquiry"), QStringLiteral("&Print"),
                                     QStringLiteral("document-print"), QStringLiteral("Print the selected inquiries."));
    sbTransmit = AddToolButton(tbInquiry, QStringLiteral("sbTransmit"), QStringLiteral("&Transmit"),
                               QStringLiteral("mail-send-receive"), QStringLiteral("Transmit the marked inquiries."));
    sbHelp = AddToolButton(tbInquiry, QStringLiteral("sbHelp"), QStringLiteral("&Help"), QStringLiteral("help-browser"));
    sbConfigure = AddToolButton(tbInquiry, QStringLiteral("sbConfigure"), QStringLiteral("&Configure"),
                                QStringLiteral("preferences-system"), QStringLiteral("Enter the company's CMF number."));
    sbPassword = AddToolButton(tbInquiry, QStringLiteral("sbPassword"), QStringLiteral("Chg &Pswd"),
                               QStringLiteral("emblem-readonly"), QStringLiteral("Change the host password."));
    cmdExit = AddToolButton(tbInquiry, QStringLiteral("cmdExit"), QStringLiteral("E&xit"),
                            QStringLiteral("system-log-out"), QStringLiteral("Exit the inquiry selection window."));
    mnuHelp = new QMenu(this);
    mnuHelp->setObjectName(QStringLiteral("mnuHelp"));
    QAction* helpContents = mnuHelp->addAction(QStringLiteral("&Help"));
    QAction* about = mnuHelp->addAction(QStringLiteral("&About"));
    // The Help button runs help when clicked, and its arrow opens the menu with Help and About;
    // the cast fails quietly if the tool bar made no QToolButton for the action.
    if (auto* helpButton = qobject_cast<QToolButton*>(tbInquiry->widgetForAction(sbHelp))) {
        helpButton->setMenu(mnuHelp);
        helpButton->setPopupMode(QToolButton::MenuButtonPopup);
    }
    layout->addWidget(tbInquiry);

    auto* checks = new QHBoxLayout;
    checks->setContentsMargins(8, 0, 8, 0);
    cbIncludePrintedInquiry = new QCheckBox(QStringLiteral("Display P&rinted Inquiries"), this);
    cbIncludePrintedInquiry->setObjectName(QStringLiteral("cbIncludePrintedInquiry"));
    cbIncludePrintedInquiry->setToolTip(QStringLiteral("Display all previously printed inquiries."));
    cbPreviewReports = new QCheckBox(QStringLiteral("Pr&eview Report"), this);
    cbPreviewReports->setObjectName(QStringLiteral("cbPreviewReports"));
    cbPreviewReports->setToolTip(QStringLiteral("Preview report before printing."));
    checks->addWidget(cbIncludePrintedInquiry);
    checks->addSpacing(16);
    checks->addWidget(cbPreviewReports);
    checks->addStretch();
    layout->addLayout(checks);

    gbInquiries = new QGroupBox(this);
    gbInquiries->setObjectName(QStringLiteral("gbInquiries"));
    auto* box = new QVBoxLayout(gbInquiries);
    dgInquiries = new QTableView(gbInquiries);
    dgInquiries->setObjectName(QStringLiteral("dgInquiries"));
    dgInquiries->setToolTip(QStringLiteral("Double click an item to select it for transmitting."));
    dgInquiries->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The grid is read-only: Tab leaves it for the next control.
    dgInquiries->setTabKeyNavigation(false);
    dgInquiries->setSelectionBehavior(QAbstractItemView::SelectRows);
    dgInquiries->setSelectionMode(QAbstractItemView::ExtendedSelection);
    dgInquiries->verticalHeader()->setVisible(false);
    // Row height is the font's line height plus 6 pixels of padding.
    dgInquiries->verticalHeader()->setDefaultSectionSize(dgInquiries->fontMetrics().height() + 6);
    dgInquiries->setWordWrap(false);
    dgInquiries->setItemDelegate(new TInquiryGridDelegate(dgInquiries));
    // Right-clicking the grid shows the actions added to it below, in the order they are added.
    dgInquiries->setContextMenuPolicy(Qt::ActionsContextMenu);
    m_model = new TInquiryGridModel(m_data->LumInquiryTbl, m_context.MachineCode, this);
    dgInquiries->setModel(m_model);
    // Column width is the character count from the column table times the average character width,
    // plus 12 pixels: a width of 10 at 7 pixels gives 82.
    const int charWidth = dgInquiries->fontMetrics().averageCharWidth();
    const auto& columns = TdmTNLumData::LumInquiryColumns();
    for (size_t c = 0; c < columns.size(); ++c)
        dgInquiries->setColumnWidth(int(c), columns[c].Width * charWidth + 12);
    dgInquiries->horizontalHeader()->setStretchLastSection(true);
    dgInquiries->installEventFilter(this);
    box->addWidget(dgInquiries);
    layout->addWidget(gbInquiries, 1);

    // The popup actions are children of the grid and are deleted with it.
    auto addPopup = [this](const QString& caption, const char* name) {
        auto* a = new QAction(caption, dgInquiries);
        a->setObjectName(QString::fromLatin1(name));
        dgInquiries->addAction(a);
        return a;
    };
    auto separator = [this] {
        auto* s = new QAction(dgInquiries);
        s->setSeparator(true);
        dgInquiries->addAction(s);
    };
    QAction* selectAll = addPopup(QStringLiteral("&Select All"), "mnuSelectAll");
    QAction* deselectAll = addPopup(QStringLiteral("D&eselect All"), "mnuDeselectAll");
    QAction* openRow = addPopup(QStringLiteral("&Open"), "mnuOpen");
    separator();
    QAction* deleteRows = addPopup(QStringLiteral("&Delete"), "mnuDelete");
    separator();
    // The two sort entries are kept mutually exclusive by sortBy, not by an action group.
    auto* sortMenu = new QMenu(QStringLiteral("Sort By"), this);
    mnuByType = sortMenu->addAction(QStringLiteral("By  &Type/Inquiry"));
    mnuByType->setObjectName(QStringLiteral("mnuByType"));
    mnuByType->setCheckable(true);
    mnuByType->setChecked(true);
    mnuByControl = sortMenu->addAction(QStringLiteral("By &Control"));
    mnuByControl->setObjectName(QStringLiteral("mnuByControl"));
    mnuByControl->setCheckable(true);
    dgInquiries->addAction(sortMenu->menuAction());

    sbInquiry = new QStatusBar(this);
    sbInquiry->setObjectName(QStringLiteral("sbInquiry"));
    sbInquiry->setSizeGripEnabled(false);
    // Three panels; setPanel accepts exactly the indexes 0 to 2. The first two are centred, and
    // the third takes the remaining width (stretch 1).
    const int widths[3] = {100, 100, 50};
    for (int i = 0; i < 3; ++i) {
        m_panels[i] = new QLabel(this);
        m_panels[i]->setObjectName(QStringLiteral("pnlStatus%1").arg(i));
        m_panels[i]->setMinimumWidth(widths[i]);
        if (i < 2)
            m_panels[i]->setAlignment(Qt::AlignCenter);
        sbInquiry->addWidget(m_panels[i], i == 2 ? 1 : 0);
    }
    layout->addWidget(sbInquiry);

    // Every action on the tables goes through runAction.
    auto act = [this](QAction* action, void (TfrmTNInquiry::*slot)()) {
        // The member pointer is captured by value in both lambdas, so each connection calls its
        // own slot through runAction.
        connect(action, &QAction::triggered, this, [this, slot] { runAction([this, slot] { (this->*slot)(); }); });
    };
    act(sbNew, &TfrmTNInquiry::sbNewClick);
    act(sbEditOrModify, &TfrmTNInquiry::sbEditOrModifyClick);
    act(openRow, &TfrmTNInquiry::sbEditOrModifyClick);
    act(sbDelete, &TfrmTNInquiry::sbDeleteClick);
    act(deleteRows, &TfrmTNInquiry::sbDeleteClick);
    act(sbReprintInquiry, &TfrmTNInquiry::sbReprintInquiryClick);
    act(sbTransmit, &TfrmTNInquiry::sbTransmitClick);
    act(sbConfigure, &TfrmTNInquiry::sbConfigureClick);
    act(sbPassword, &TfrmTNInquiry::sbPasswordClick);
    act(selectAll, &TfrmTNInquiry::SelectAll);
    act(deselectAll, &TfrmTNInquiry::DeselectAll);
    connect(sbHelp, &QAction::triggered, this, [] { InquiryHelp(300); });
    connect(helpContents, &QAction::triggered, this, [] { InquiryHelp(300); });
    connect(about, &QAction::triggered, this, [this] {
        TfrmAboutBox box(this);
        box.exec();
    });
    // Inside an MDI area the window sits in a QMdiSubWindow frame, and closing the frame closes
    // it; standing alone it closes itself. Either way closeEvent runs.
    connect(cmdExit, &QAction::triggered, this, [this] {
        if (QWidget* frame = parentWidget(); frame && frame->inherits("QMdiSubWindow"))
            frame->close();
        else
            close();
    });
    connect(cbIncludePrintedInquiry, &QCheckBox::clicked, this,
            [this] { runAction([this] { cbIncludePrintedInquiryClick(); }); });
    connect(mnuByType, &QAction::triggered, this, [this] { runAction([this] { sortBy(QStringLiteral("ByInquiry")); }); });
    connect(mnuByControl, &QAction::triggered, this,
            [this] { runAction([this] { sortBy(QStringLiteral("ByControl")); }); });
    // A double click first makes the clicked row current, so ToggleMark acts on that row.
    connect(dgInquiries, &QTableView::doubleClicked, this, [this] { runAction([this] { ToggleMark(); }); });
    // Keeps the table's record in step with the grid; modelReset is watched too, because a reload
    // may not emit currentRowChanged.
    connect(dgInquiries->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { gridCurrentChanged(); });
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { gridCurrentChanged(); });
}

// Applies the settings to this window's own tool bar, then passes them on to every open entry
// window and code window (findChildren searches all descendants).
void TfrmTNInquiry::UpdateButtons() {
    ApplyButtonSettings(tbInquiry);
    for (auto* entry : findChildren<TFrmTNInquiryInput*>())
        entry->UpdateButtons();
    for (auto* codes : findChildren<TfrmLumCodes*>())
        codes->UpdateButtons();
}

// Panel numbers outside 0 to 2 are ignored.
void TfrmTNInquiry::setPanel(int panel, const QString& text) {
    if (panel >= 0 && panel < 3)
        m_panels[panel]->setText(text);
}

// Returns -1 when the grid has no current index.
int TfrmTNInquiry::CurrentRow() const {
    const QModelIndex current = dgInquiries->currentIndex();
    return current.isValid() ? current.row() : -1;
}

// Grid rows count from 0 and table records from 1, so row 0 is record 1; out-of-range rows,
// including any row of an empty model, leave both unmoved.
void TfrmTNInquiry::SetCurrentRow(int row) {
    if (row < 0 || row >= m_model->rowCount())
        return;
    dgInquiries->setCurrentIndex(m_model->index(row, 0));
    m_data->LumInquiryTbl.setRecNo(row + 1);
}

// A move in the grid follows with the list view's current row. Where the
// tables cannot be read (the database server gone) the view stays where it
// was: every action positions it again before it acts.
void TfrmTNInquiry::gridCurrentChanged() {
    // The record moves only while the table is browsing; a row being edited or inserted is not
    // moved under the edit.
    const int row = CurrentRow();
    Table& list = m_data->LumInquiryTbl;
    try {
        if (row >= 0 && list.isOpen() && list.state() == tabledb::TableState::Browse)
            list.setRecNo(row + 1);
    } catch (const tabledb::DatabaseError&) {
    }
}

// An action on the tables that fails (the database server gone, a table
// another program holds) is a message; the list stays as it was shown, and
// the next action tries the tables again.
void TfrmTNInquiry::runAction(const std::function<void()>& action) {
    // Only DatabaseError is caught here; other exceptions propagate.
    try {
        action();
    } catch (const tabledb::DatabaseError& e) {
        Table& list = m_data->LumInquiryTbl;
        // A failed edit or insert is cancelled so the table is back in Browse for the next action.
        if (list.isOpen() && list.state() != tabledb::TableState::Browse)
            list.cancel();
        // Re-enabled because some actions switch grid updates off and may fail before switching
        // them back on.
        dgInquiries->setUpdatesEnabled(true);
        MsgOk(e.message(), lum::MsgType::Error);
    }
}

// Counts on the file with the same filter as ApplyFilter, including MachineCode, plus
// InqRecordSelected = 1, so only this workstation's marks in the current printed or unprinted view
// are counted. COUNT always returns one row.
qint64 TfrmTNInquiry::countMarked() {
    return tabledb::execSql(
               m_data->DataDir(),
               QStringLiteral("SELECT COUNT(*) FROM \"%1\" WHERE UserID = ? AND MachineCode = ? AND InqRecordPrinted = ? "
                              "AND StateCode = ? AND InqRecordSelected = 1")
                   .arg(QString::fromLatin1(kInquiryTable)),
               {m_context.UserId, m_context.MachineCode,
                cbIncludePrintedInquiry->isChecked() ? QStringLiteral("Yes") : QStringLiteral("No"), kTN})
        .rows[0][0]
        .toLongLong();
}

// The check box picks the printed ("Yes") or unprinted ("No") rows; the first row becomes current,
// and the caption, the mark count and the buttons follow the new set.
void TfrmTNInquiry::ApplyFilter() {
    Table& list = m_data->LumInquiryTbl;
    list.setFilters({{QStringLiteral("UserID"), m_context.UserId},
                     {QStringLiteral("MachineCode"), m_context.MachineCode},
                     {QStringLiteral("InqRecordPrinted"),
                      cbIncludePrintedInquiry->isChecked() ? QStringLiteral("Yes") : QStringLiteral("No")},
                     {QStringLiteral("StateCode"), kTN}});
    list.first();
    m_model->reload();
    if (m_model->rowCount() > 0)
        dgInquiries->setCurrentIndex(m_model->index(0, 0));
    SetGroupCaption();
    m_markedCount = int(countMarked());
    UpdateToolbarItems();
}

void TfrmTNInquiry::SetGroupCaption() {
    // Shows the filtered record count, e.g. " Inquiry Request [ 12 ] ".
    gbInquiries->setTitle(QStringLiteral(" Inquiry Request [ ") + QString::number(m_data->LumInquiryTbl.recordCount()) +
                          QStringLiteral(" ] "));
}

// Open needs the unprinted view, Print the printed view with marks, and Transmit the unprinted
// view with marks; Delete needs only rows. A printed view of 3 rows with no marks enables Delete
// alone.
void TfrmTNInquiry::UpdateToolbarItems() {
    const bool rows = m_data->LumInquiryTbl.isOpen() && !m_data->LumInquiryTbl.isEmpty();
    const bool printed = cbIncludePrintedInquiry->isChecked();
    sbEditOrModify->setEnabled(rows && !printed);
    sbDelete->setEnabled(rows);
    sbReprintInquiry->setEnabled(rows && printed && m_markedCount > 0);
    sbTransmit->setEnabled(rows && !printed && m_markedCount > 0);
}

void TfrmTNInquiry::ToggleMark() {
    Table& list = m_data->LumInquiryTbl;
    if (list.isEmpty())
        return;
    // With no current row the first row is toggled.
    const int row = qMax(0, CurrentRow());
    list.setRecNo(row + 1);
    const bool marked = !list.fieldByName(QStringLiteral("InqRecordSelected")).asBoolean();
    list.edit();
    list.fieldByName(QStringLiteral("InqRecordSelected")).setAsBoolean(marked);
    list.post();
    // m_markedCount changes only for this workstation's rows, matching what countMarked counts.
    if (list.fieldByName(QStringLiteral("MachineCode")).asString() == m_context.MachineCode)
        m_markedCount += marked ? 1 : -1;
    // Refreshes only the changed row, so the grid keeps its position and selection.
    m_model->rowChanged(row);
    UpdateToolbarItems();
}

void TfrmTNInquiry::SelectAll() { setAllMarks(true); }

void TfrmTNInquiry::DeselectAll() { setAllMarks(false); }

// Select All marks every unmarked row of the view; Deselect All unmarks the
// marked rows of this workstation. One transaction for the whole walk.
void TfrmTNInquiry::setAllMarks(bool marked) {
    Table& list = m_data->LumInquiryTbl;
    const int row = CurrentRow();
    {
        // All the posts of the walk are committed together.
        tabledb::Transaction tx(list.folder(), list.tableName());
        // Field indexes are looked up once and reused for every row of the walk.
        const int selected = list.fieldByName(QStringLiteral("InqRecordSelected")).index();
        const int machine = list.fieldByName(QStringLiteral("MachineCode")).index();
        // The walk moves the table's current record, so the row saved above is restored with
        // SetCurrentRow afterwards.
        for (list.first(); !list.eof(); list.next()) {
            if (list.field(selected).asBoolean() == marked ||
                (!marked && list.field(machine).asString() != m_context.MachineCode))
                continue;
            list.edit();
            list.field(selected).setAsBoolean(marked);
            list.post();
        }
        tx.commit();
    }
    // Recounted from the file rather than tallied during the walk.
    m_markedCount = int(countMarked());
    m_model->reload();
    SetCurrentRow(qMax(0, row));
    UpdateToolbarItems();
}

void TfrmTNInquiry::sortBy(const QString& indexName) {
    // Exactly one of the two entries ends up checked.
    mnuByType->setChecked(indexName == QLatin1String("ByInquiry"));
    mnuByControl->setChecked(indexName == QLatin1String("ByControl"));
    // A new index reorders the rows, so the list goes back to its first row and the model reloads.
    m_data->LumInquiryTbl.setIndexName(indexName);
    m_data->LumInquiryTbl.first();
    m_model->reload();
    if (m_model->rowCount() > 0)
        dgInquiries->setCurrentIndex(m_model->index(0, 0));
}

bool TfrmTNInquiry::locateCodes() {
    Table& codes = m_data->LumCodesTbl;
    // Refreshed first, so a codes row stored by the code window or by another program is seen.
    codes.refresh();
    // On success LumCodesTbl stands on the company's TN row, which sbPasswordClick reads its CMF
    // number from.
    return codes.locate({QStringLiteral("CompanyID"), QStringLiteral("StateCode")}, {m_context.CompanyId, kTN});
}

// Without a codes row New, password change and both check boxes are off; Configure stays on so the
// number can be entered.
void TfrmTNInquiry::setCodesPresent(bool present) {
    m_codesPresent = present;
    sbNew->setEnabled(present);
    sbPassword->setEnabled(present);
    cbIncludePrintedInquiry->setEnabled(present);
    cbPreviewReports->setEnabled(present);
}

void TfrmTNInquiry::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The company row is located on every show, including spontaneous ones such as restoring from
    // minimized; the codes check runs only on shows the program itself causes.
    m_data->LumCompanyTbl.locate({QStringLiteral("CompanyId")}, {m_context.CompanyId});
    SetGroupCaption();
    if (event->spontaneous())
        return;
    const bool present = locateCodes();
    setCodesPresent(present);
    if (!present) {
        // Shown once the window is on the screen, so the code window opens above it.
        QMetaObject::invokeMethod(
            this,
            [this] {
                MsgOk(QStringLiteral("You must enter the CMF number for this company before proceeding.\rThis number "
                                     "is assigned by Lum."),
                      lum::MsgType::Error);
                sbConfigureClick();
            },
            Qt::QueuedConnection);
    }
}

// Refreshed so the rows the entry window wrote are seen. The old row is clamped to the new count:
// row 5 of 3 rows becomes 2, no row becomes 0, and an empty list gives -1, which SetCurrentRow
// ignores.
void TfrmTNInquiry::afterEntryWindow() {
    Table& list = m_data->LumInquiryTbl;
    const int row = CurrentRow();
    list.refresh();
    m_model->reload();
    SetCurrentRow(qMin(qMax(0, row), m_model->rowCount() - 1));
    SetGroupCaption();
    m_markedCount = int(countMarked());
    UpdateToolbarItems();
}

void TfrmTNInquiry::sbNewClick() {
    {
        // The entry window lives in its own scope, so it is destroyed before the list is reloaded.
        TFrmTNInquiryInput entry(*m_data, TFrmTNInquiryInput::Mode::New, m_context, this);
        entry.exec();
    }
    afterEntryWindow();
}

void TfrmTNInquiry::sbEditOrModifyClick() {
    if (m_data->LumInquiryTbl.isEmpty())
        return;
    // The entry window in edit mode works on the list's current row, so the table is first moved
    // to the grid's current row.
    gridCurrentChanged();
    {
        TFrmTNInquiryInput entry(*m_data, TFrmTNInquiryInput::Mode::Edit, m_context, this);
        entry.exec();
    }
    afterEntryWindow();
}

void TfrmTNInquiry::sbDeleteClick() {
    Table& list = m_data->LumInquiryTbl;
    if (list.isEmpty())
        return;
    // The keys of the selected rows first, in the order they were selected:
    // deleting moves the rows that follow.
    struct Doomed {
        QVariantList key;
        QString inqId;
    };
    std::vector<Doomed> doomed;
    const QStringList keyFields = {QStringLiteral("CompanyCode"), QStringLiteral("StateCode"),
                                   QStringLiteral("UserID"),      QStringLiteral("InqID"),
                                   QStringLiteral("ControlNbr"),  QStringLiteral("MachineCode")};
    const QModelIndexList selected = dgInquiries->selectionModel()->selectedRows();
    for (const QModelIndex& index : selected) {
        list.setRecNo(index.row() + 1);
        Doomed d;
        for (const QString& f : keyFields)
            d.key << list.fieldByName(f).asString();
        d.inqId = list.fieldByName(QStringLiteral("InqID")).asString();
        doomed.push_back(d);
    }
    // Yes to All stops the prompting for the remaining rows, No skips one row, and Cancel stops
    // the whole deletion.
    bool all = false;
    for (const Doomed& d : doomed) {
        if (!all) {
            const int answer = lum::showMessage(
                lum::MsgType::Confirmation,
                QStringLiteral("About to delete ") + d.inqId + QStringLiteral(" record. Ok to continue? "),
                lum::btnYes | lum::btnNo | lum::btnCancel | lum::btnAll);
            if (answer == lum::mrCancel)
                break;
            if (answer == lum::mrNo)
                continue;
            all = answer == lum::mrAll;
        }
        // Located by the six key fields because earlier deletions have moved the record numbers; a
        // row already gone is skipped.
        if (!list.locate(keyFields, d.key))
            continue;
        // A marked row of this workstation takes its mark off the count as it is deleted.
        if (list.fieldByName(QStringLiteral("InqRecordSelected")).asBoolean() &&
            list.fieldByName(QStringLiteral("MachineCode")).asString() == m_context.MachineCode)
            --m_markedCount;
        list.deleteRecord();
    }
    dgInquiries->clearSelection();
    ApplyFilter();
}

void TfrmTNInquiry::cbIncludePrintedInquiryClick() { ApplyFilter(); }

void TfrmTNInquiry::sbReprintInquiryClick() {
    if (m_markedCount < 1) {
        QApplication::beep();
        MsgOk(QStringLiteral("No inquiries selected to reprint."), lum::MsgType::Information);
        return;
    }
    // Grid repaints are held while the walk moves the table from row to row.
    dgInquiries->setUpdatesEnabled(false);
    Table& list = m_data->LumInquiryTbl;
    try {
        // The walk covers the rows as the transmission module shows them; ApplyFilter afterwards
        // puts back this window's own filter.
        m_transmission->ShowAllRowsOfThisClerk();
        for (list.first(); !list.eof(); list.next()) {
            // Only qualifying rows that were transmitted successfully are printed, and a row whose
            // printing fails stays unprinted and marked.
            if (!m_transmission->Qualifies() || !list.fieldByName(QStringLiteral("InqRecordTransmitOK")).asBoolean())
                continue;
            if (!m_transmission->PrintInquiry())
                continue;
            // Each printed row is recorded as printed and unmarked in one post.
            list.edit();
            m_transmission->SetRowPrinted();
            list.fieldByName(QStringLiteral("InqRecordSelected")).setAsBoolean(false);
            list.post();
        }
    } catch (const tabledb::DatabaseError& e) {
        // Locked by another program, say: the rows not yet recorded as
        // printed stay marked, and the list comes back as it was.
        list.cancel();
        MsgOk(e.message(), lum::MsgType::Error);
    }
    ApplyFilter();
    SetGroupCaption();
    dgInquiries->setUpdatesEnabled(true);
}

void TfrmTNInquiry::sbConfigureClick() {
    int shown = 0;
    {
        // The code window is modal; the company id it remembers is read before the window is
        // destroyed.
        TfrmLumCodes codes(*m_data, this, m_context.CompanyId);
        codes.UpdateButtons();
        codes.exec();
        shown = codes.RememberedCompanyId();
    }
    if (m_context.CompanyId == 0 && shown != 0) {
        // The logon's CMF number named no company, so this window had none.
        // The company whose number the clerk has just stored becomes its
        // company, and the clerk can record at once.
        Table& codes = m_data->LumCodesTbl;
        codes.refresh();
        if (codes.locate({QStringLiteral("CompanyID"), QStringLiteral("StateCode")}, {shown, kTN})) {
            m_context.CompanyId = shown;
            m_transmission->setCompanyId(shown);
            m_data->LumCompanyTbl.locate({QStringLiteral("CompanyId")}, {shown});
        }
    }
    // Rechecked in every case, so the buttons follow whether a codes row for the company now
    // exists.
    setCodesPresent(locateCodes());
}

void TfrmTNInquiry::sbPasswordClick() {
    // With no codes row the CMF number is empty.
    const QString cmf = locateCodes() ? m_data->LumCodesTbl.fieldByName(QStringLiteral("LumCode")).asString() : QString();
    const NexaShortString cmfText(cmf.toStdString());
    const NexaShortString access(TGlobal().AccessString().toStdString());
    const NexaShortString user(m_context.UserId.toStdString());
    ReportCommResult(NexaLumHostUpdatePw(cmfText, access, user));
}

// The first enabled, visible tool bar action whose shortcut matches the key exactly, in tool bar
// order; null when none does.
QAction* TfrmTNInquiry::toolbarActionFor(const QKeyEvent* key) const {
    const QKeySequence pressed(key->keyCombination());
    for (QAction* action : tbInquiry->actions())
        if (action->isEnabled() && action->isVisible() && !action->shortcut().isEmpty() &&
            action->shortcut().matches(pressed) == QKeySequence::ExactMatch)
            return action;
    return nullptr;
}

// Inside the main window some of the frame's captions share a key with this
// window's tool bar (Alt+T, Alt+C, Alt+H); while the focus is in this window
// its own buttons answer them, as they do when it stands alone.
bool TfrmTNInquiry::event(QEvent* event) {
    // Accepting the ShortcutOverride keeps the frame's shortcut from taking the key; the action is
    // triggered only on the KeyPress that follows, so it fires once.
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (QAction* action = toolbarActionFor(key)) {
            event->accept();
            if (event->type() == QEvent::KeyPress)
                action->trigger();
            return true;
        }
    }
    return QWidget::event(event);
}

bool TfrmTNInquiry::eventFilter(QObject* watched, QEvent* event) {
    // Space toggles the current row's mark and moves one row down, so repeated presses mark
    // consecutive rows; on the last row it stays put.
    if (watched == dgInquiries && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
        runAction([this] {
            ToggleMark();
            const int row = CurrentRow();
            if (row + 1 < m_model->rowCount())
                SetCurrentRow(row + 1);
        });
        // The key is consumed so the grid does not also handle Space itself.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmTNInquiry::closeEvent(QCloseEvent* event) {
    // m_closed keeps the cleanup to one run when close is requested more than once.
    if (!m_closed) {
        m_closed = true;
        WaitCursor wait;
        // Hidden so the unmarking walk is not redrawn row by row.
        dgInquiries->setVisible(false);
        Table& list = m_data->LumInquiryTbl;
        try {
            // Called directly rather than through runAction, so a failure is reported here and
            // closing still goes on.
            DeselectAll();
        } catch (const tabledb::DatabaseError& e) {
            MsgOk(e.message(), lum::MsgType::Error);
        }
        list.close();
        m_data->LumInquiryFindTbl.close();
        m_data->LumInquiryInputTbl.close();
        m_data->LumCompanyTbl.close();
        m_data->LumCodesTbl.close();
        // After the host calls of a transmission still under way.
        PostHostCall([] { return int(NexaLumHostClose()); });
    }
    QWidget::closeEvent(event);
}
