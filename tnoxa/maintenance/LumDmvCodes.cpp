/*
 * A modal window that edits one company's "TN" row of the codes table (its CMF and ID numbers) and
 * the global number of days inquiries are kept. The constructor finds the starting company and
 * opens its code row, in edit state if it exists and append state if not. The edits write straight
 * into that pending row as they are typed, and m_modified records that it holds unsaved changes.
 * Choosing another company, saving, deleting and closing each post, cancel or reopen that row,
 * asking first when it is modified. m_rememberedCompanyId names the company whose codes are on
 * screen.
 */
#include "LumDmvCodes.h"

#include <CMsgDlg.h>
#include <InquiryToolbar.h>
#include <LumData.h>
#include <TN_GLob.h>

#include <QAbstractItemView>
#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QToolBar>
#include <QVBoxLayout>

using tabledb::Table;
using tabledb::TableState;

namespace {
// State code that, together with the company id, finds a company's row in the codes table.
const QString kTN = QStringLiteral("TN");
const QString kChanged = QStringLiteral("The current record has changed, do you wish to save it?");
} // namespace

// Delegates with the current company, so both constructors build the window the same way.
TfrmLumCodes::TfrmLumCodes(TdmTNLumData& data, QWidget* parent) : TfrmLumCodes(data, parent, CurrentCompanyId) {}

TfrmLumCodes::TfrmLumCodes(TdmTNLumData& data, QWidget* parent, int companyId) : QDialog(parent), m_data(data) {
    setObjectName(QStringLiteral("frmTNCodes"));
    setWindowTitle(QStringLiteral("Lum/DMV Codes for Tennessee"));
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 10);
    tbCodes = new QToolBar(this);
    tbCodes->setObjectName(QStringLiteral("tbCodes"));
    tbCodes->setMovable(false);
    sbSave = AddToolButton(tbCodes, QStringLiteral("sbSave"), QStringLiteral("&Save"), QStringLiteral("document-save"),
                           QStringLiteral("Save the codes."));
    sbDelete = AddToolButton(tbCodes, QStringLiteral("sbDelete"), QStringLiteral("&Delete"),
                             QStringLiteral("edit-delete"), QStringLiteral("Delete the codes of this company."));
    sbExit = AddToolButton(tbCodes, QStringLiteral("sbExit"), QStringLiteral("E&xit"), QStringLiteral("system-log-out"),
                           QStringLiteral("Close the window."));
    sbHelp = AddToolButton(tbCodes, QStringLiteral("sbHelp"), QStringLiteral("&Help"), QStringLiteral("help-browser"));
    // At first the small pictures; the list window's settings follow through UpdateButtons.
    ApplyButtonSettings(tbCodes, false, TGlobal().ButtonCaptions());
    layout->addWidget(tbCodes);

    auto* grid = new QGridLayout;
    grid->setContentsMargins(14, 8, 14, 0);
    grid->setHorizontalSpacing(10);
    dblcCompany = new QComboBox(this);
    dblcCompany->setObjectName(QStringLiteral("dblcCompany"));
    dblcCompany->setEditable(false);
    dblcCompany->setMinimumContentsLength(30);
    dbeLumNumber = new QLineEdit(this);
    dbeLumNumber->setObjectName(QStringLiteral("dbeLumNumber"));
    dbeLumNumber->setMaxLength(8);
    dbeFID = new QLineEdit(this);
    dbeFID->setObjectName(QStringLiteral("dbeFID"));
    dbeFID->setMaxLength(9);
    tPurgeAfter = new QSpinBox(this);
    tPurgeAfter->setObjectName(QStringLiteral("tPurgeAfter"));
    // The same 1 to 90 range is applied with qBound to the stored setting further down, so an
    // out-of-range stored value shows as the nearest end.
    tPurgeAfter->setRange(1, 90);
    tPurgeAfter->setWrapping(false);
    tPurgeAfter->setValue(7);
    auto label = [this, grid](int row, const QString& text, QWidget* buddy) {
        auto* l = new QLabel(text, this);
        l->setBuddy(buddy);
        grid->addWidget(l, row, 0);
        grid->addWidget(buddy, row, 1);
        return l;
    };
    label(0, QStringLiteral("Company:"), dblcCompany);
    label(1, QStringLiteral("CMF #:"), dbeLumNumber);
    QLabel* fidLabel = label(2, QStringLiteral("ID #:"), dbeFID);
    // The ID number row is built and wired but hidden, so only the CMF number can be typed.
    fidLabel->setVisible(false);
    dbeFID->setVisible(false);
    label(3, QStringLiteral("Number of days to retain inquiries:"), tPurgeAfter);
    // Room for about ten wide characters, enough for the 8-character CMF number.
    dbeLumNumber->setMaximumWidth(dbeLumNumber->fontMetrics().horizontalAdvance(QStringLiteral("W")) * 10);
    tPurgeAfter->setMaximumWidth(dbeLumNumber->maximumWidth());
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);

    cmdSave = AddSaveButtonRow(this, layout);

    setTabOrder(dblcCompany, dbeLumNumber);
    setTabOrder(dbeLumNumber, tPurgeAfter);
    setTabOrder(tPurgeAfter, cmdSave);
    // The filter gives Enter its move-to-next-field meaning and limits the characters typed into
    // the edits.
    for (QWidget* w : std::initializer_list<QWidget*>{dblcCompany, dbeLumNumber, dbeFID, tPurgeAfter, cmdSave})
        w->installEventFilter(this);
    // The spin box's inner line edit gets the filter too, so that only digits are accepted for the
    // day count.
    tPurgeAfter->findChild<QLineEdit*>()->installEventFilter(this);
    // Filtering the popup's view lets Tab choose the highlighted company while the list is open.
    dblcCompany->view()->installEventFilter(this);

    connect(sbSave, &QAction::triggered, this, &TfrmLumCodes::sbSaveClick);
    connect(cmdSave, &QPushButton::clicked, this, &TfrmLumCodes::sbSaveClick);
    connect(sbDelete, &QAction::triggered, this, &TfrmLumCodes::sbDeleteClick);
    connect(sbExit, &QAction::triggered, this, &QDialog::close);
    connect(sbHelp, &QAction::triggered, this, [] { InquiryHelp(0); });
    connect(dblcCompany, qOverload<int>(&QComboBox::activated), this, [this] { dblcCompanyCloseUp(); });
    for (QLineEdit* edit : {dbeLumNumber, dbeFID}) {
        // textEdited fires for user edits and for the manual emit in eventFilter, and each such
        // edit lands here.
        connect(edit, &QLineEdit::textEdited, this, [this, edit](const QString& text) {
            const QString upper = text.toUpper();
            if (upper != text) {
                // The cursor is put back because setText moves it to the end.
                const int at = edit->cursorPosition();
                edit->setText(upper);
                edit->setCursorPosition(at);
            }
            // While showRow fills the edits nothing is written back to the row.
            if (m_showing)
                return;
            Table& codes = m_data.LumCodesTbl;
            // After a post the row is no longer in Edit or Insert, so nothing is stored and the
            // window is not marked modified.
            if (codes.state() != TableState::Edit && codes.state() != TableState::Insert)
                return;
            // dbeLumNumber goes to LumCode and dbeFID goes to DMVCode.
            codes.fieldByName(edit == dbeLumNumber ? QStringLiteral("LumCode") : QStringLiteral("DMVCode"))
                .setAsString(upper);
            m_modified = true;
            sbSave->setEnabled(true);
        });
    }

    // Creation: the current company, its code row and the days kept.
    fillCompanies();
    Table& company = m_data.LumCompanyTbl;
    if (!company.isOpen())
        company.open();
    company.locate({QStringLiteral("CompanyId")}, {companyId});
    dblcCompany->setCurrentIndex(dblcCompany->findData(viewCompanyId()));
    openCodeRow(viewCompanyId());
    // The days come from the saved setting, not from the codes row.
    tPurgeAfter->setValue(qBound(1, TGlobal().InquiryPurgeDays(), 90));
    sbSave->setEnabled(false);
    m_rememberedCompanyId = viewCompanyId();

    // Centres the sized window on its screen.
    adjustSize();
    if (const QScreen* screen = this->screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

TfrmLumCodes::~TfrmLumCodes() = default;

void TfrmLumCodes::UpdateButtons() { ApplyButtonSettings(tbCodes); }

void TfrmLumCodes::fillCompanies() {
    dblcCompany->clear();
    // Companies are listed by name, shown upper-cased, with the company id as item data for
    // findData and currentData.
    const auto rows =
        tabledb::execSql(m_data.DataDir(), QStringLiteral("SELECT CompanyId, Name1 FROM \"%1\" ORDER BY Name1")
                                               .arg(QString::fromLatin1(kCompanyTable)))
            .rows;
    for (const auto& row : rows)
        dblcCompany->addItem(row[1].toString().toUpper(), row[0].toInt());
}

int TfrmLumCodes::viewCompanyId() {
    Table& company = m_data.LumCompanyTbl;
    // 0 stands for "no company" when the company view is closed or empty.
    if (!company.isOpen() || company.isEmpty())
        return 0;
    return int(company.fieldByName(QStringLiteral("CompanyId")).asInteger());
}

void TfrmLumCodes::openCodeRow(int companyId) {
    Table& codes = m_data.LumCodesTbl;
    if (!codes.isOpen())
        codes.open();
    // Any pending edit or append is cancelled first, so moving between companies never carries the
    // last company's typing along.
    codes.cancel();
    // For example, company 12 with a (12, "TN") row opens it for edit, and company 12 without one
    // gets a new appended row.
    if (codes.locate({QStringLiteral("CompanyID"), QStringLiteral("StateCode")}, {companyId, kTN}))
        codes.edit();
    else
        codes.append();
    m_modified = false;
    dbeLumNumber->setReadOnly(false);
    dbeFID->setReadOnly(false);
    showRow();
}

void TfrmLumCodes::showRow() {
    m_showing = true;
    Table& codes = m_data.LumCodesTbl;
    dbeLumNumber->setText(codes.fieldByName(QStringLiteral("LumCode")).asString());
    dbeFID->setText(codes.fieldByName(QStringLiteral("DMVCode")).asString());
    m_showing = false;
}

void TfrmLumCodes::postCodeRow(int companyId) {
    Table& codes = m_data.LumCodesTbl;
    // The key fields are set just before post, so an appended row is filed under the given company
    // and "TN".
    codes.fieldByName(QStringLiteral("CompanyID")).setAsInteger(companyId);
    codes.fieldByName(QStringLiteral("StateCode")).setAsString(kTN);
    codes.post();
    m_modified = false;
    // The row is no longer being edited: the edits show it until another
    // company is chosen or the window is opened again.
    dbeLumNumber->setReadOnly(true);
    dbeFID->setReadOnly(true);
}

void TfrmLumCodes::discardCodeRow() {
    m_data.LumCodesTbl.cancel();
    m_modified = false;
}

int TfrmLumCodes::askSave() {
    return MsgYesNoCancel(kChanged, lum::MsgType::Information);
}

// Only a modified row is posted; the day count is stored on every save.
void TfrmLumCodes::sbSaveClick() {
    if (m_modified)
        postCodeRow(viewCompanyId());
    // Commits text typed into the spin box but not yet confirmed, so value() reads what is on
    // screen.
    tPurgeAfter->interpretText();
    TGlobal().SetInquiryPurgeDays(tPurgeAfter->value());
    sbSave->setEnabled(false);
}

void TfrmLumCodes::dblcCompanyCloseUp() {
    // Read before the question, because answering Cancel below puts the list back.
    const int chosen = dblcCompany->currentData().toInt();
    if (m_modified) {
        const int answer = askSave();
        if (answer == lum::mrCancel) {
            // The list goes back to the company whose codes are on screen, so
            // that a later save cannot file them under the other company.
            dblcCompany->setCurrentIndex(dblcCompany->findData(m_rememberedCompanyId));
            return;
        }
        // Yes files the pending codes under the company they were typed for, not under the newly
        // chosen one.
        if (answer == lum::mrYes)
            postCodeRow(m_rememberedCompanyId);
        else
            discardCodeRow();
    }
    // Runs even when the same company is chosen again, which reopens its row and drops the
    // read-only state left by a save.
    m_data.LumCompanyTbl.locate({QStringLiteral("CompanyId")}, {chosen});
    openCodeRow(viewCompanyId());
    sbSave->setEnabled(false);
    m_rememberedCompanyId = viewCompanyId();
}

// A row that was never saved is simply dropped; only the company's own saved
// row is ever deleted.
void TfrmLumCodes::sbDeleteClick() {
    Table& codes = m_data.LumCodesTbl;
    // Read before discardCodeRow, since cancelling ends the Insert state that marks a row never
    // saved.
    const bool saved = codes.state() != TableState::Insert;
    discardCodeRow();
    // The row is found again after the cancel, and only an existing (company, "TN") row is
    // deleted.
    if (saved && codes.locate({QStringLiteral("CompanyID"), QStringLiteral("StateCode")}, {viewCompanyId(), kTN}))
        codes.deleteRecord();
    // Leaves the company with a fresh appended row to type into.
    openCodeRow(viewCompanyId());
    sbSave->setEnabled(false);
}

void TfrmLumCodes::closeEvent(QCloseEvent* event) {
    if (m_modified) {
        const int answer = askSave();
        if (answer == lum::mrCancel) {
            // Cancel keeps the window open with its pending row untouched.
            event->ignore();
            return;
        }
        if (answer == lum::mrYes)
            postCodeRow(viewCompanyId());
    }
    // Runs after Yes, after No and when nothing was modified, so the codes view is never left in
    // edit or append state.
    discardCodeRow();
    QDialog::closeEvent(event);
}

bool TfrmLumCodes::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn && watched == dblcCompany) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // Only keyboard entry opens the list; focus given by a mouse click does not.
        if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)
            dblcCompany->showPopup();
    }
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (watched == dblcCompany->view()) {
        // The company list drops down on entry; Tab and Shift+Tab still move
        // on, choosing the company highlighted in the list.
        if (key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab)
            return false;
        // Backtab or Tab with Shift both move focus backwards.
        const bool back = key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
        const QModelIndex highlighted = dblcCompany->view()->currentIndex();
        if (highlighted.isValid())
            dblcCompany->setCurrentIndex(highlighted.row());
        dblcCompany->hidePopup();
        // Runs the same save question as a mouse choice before focus moves on.
        dblcCompanyCloseUp();
        focusNextPrevChild(!back);
        return true;
    }
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        // On the save button, Enter is left to the button so that it saves.
        if (watched == cmdSave)
            return false;
        focusNextChild();
        return true;
    }
    auto* edit = qobject_cast<QLineEdit*>(watched);
    const QString text = key->text();
    // Keys that type nothing, edit keys and shortcuts with Ctrl, Alt or Meta pass untouched, as do
    // keys for controls that are not line edits.
    if (!edit || text.isEmpty() || key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Tab ||
        key->key() == Qt::Key_Backtab || text.at(0).category() == QChar::Other_Control ||
        (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return QDialog::eventFilter(watched, event);
    const QChar c = text.at(0).toUpper();
    // Only ASCII digits and A to Z count, so for example "é", which upper-cases to "É", is
    // swallowed.
    const bool digit = c.isDigit() && c.unicode() < 128;
    const bool letter = c >= QLatin1Char('A') && c <= QLatin1Char('Z');
    // The day count's inner edit has the spin box as its parent and takes digits only.
    const bool days = edit->parent() == tPurgeAfter;
    if (days ? !digit : !(digit || letter))
        return true;
    // A lowercase letter is inserted as its capital by hand; a read-only edit falls through and
    // ignores it.
    if (c != text.at(0) && !edit->isReadOnly()) {
        edit->insert(QString(c));
        // Emitted by hand so that the handler above stores the text in the row as it does for
        // typed text.
        emit edit->textEdited(edit->text());
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
