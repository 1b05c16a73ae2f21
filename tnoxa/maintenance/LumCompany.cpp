/*
 * A modal dialog that edits the companies in the main data module's company table, one row at a
 * time. buildWindow lays out the fields. showRow copies the current row into them with m_loading
 * set, and storeField writes an edited control back into the row, but only while the table is in
 * Edit or Insert state. New, the moves, the selector, OK and every close go through ConfirmSave
 * first, which saves or cancels a Modified row. The event filter sits on every child: typed keys
 * set Modified, letters become upper case, punctuation is refused, and leaving the ZIP field fills
 * city, state and county from the ZIP table.
 */
#include "LumCompany.h"

#include "CFileUtl.h"
#include "CMsgDlg.h"
#include "CompanySelector.h"
#include "CAppl.h"
#include "FocusLabel.h"
#include "ImageLists.h"
#include "TN_GLob.h"
#include "UpperCaseEdit.h"
#include "dmuLumMain.h"

#include <TableDb.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <set>

// Points to the dialog from construction until releaseWindow or the destructor runs, and is null
// otherwise.
TfrmCompany* frmCompany = nullptr;

using tabledb::Table;
using tabledb::TableState;

namespace {
// Ten digit positions among literal separators, used for both the phone and the fax field.
const QString kPhoneMask = QStringLiteral("(000) 000-0000");

// The same text serves as tool tip and status tip, so the hint shows on hover and in any status
// bar that listens.
void setHint(QWidget* w, const QString& hint)
{
    w->setToolTip(hint);
    w->setStatusTip(hint);
}

// A line edit named after its column and given a length limit through SetUpperCase; a tool tip is
// set only when the hint is non-empty.
QLineEdit* upperEdit(QWidget* parent, const QString& name, int maxLength, const QString& hint)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    SetUpperCase(e, maxLength);
    if (!hint.isEmpty()) setHint(e, hint);
    return e;
}

// With an input mask, text() keeps the mask's literal separators even when no digit has been
// typed. A field holding only separators is stored as an empty string; any digit keeps the whole
// text as shown.
QString phoneToStore(const QLineEdit* e)
{
    for (QChar c : e->text())
        if (c.isDigit()) return e->text();
    return {};
}

// The ZIP field: typing allowed, and the list holds the codes that start
// with what is typed (the whole ZIP table is too large for a list).
class TZipCombo : public QComboBox {
public:
    explicit TZipCombo(QWidget* parent) : QComboBox(parent) {}
    // Set by buildWindow to loadZipList; it refills the list from the text typed so far.
    std::function<void(const QString&)> fillList;
    // The list is rebuilt from the current prefix each time it opens, and it stays closed when
    // nothing matches (count 0).
    void showPopup() override
    {
        if (fillList) fillList(currentText());
        if (count() > 0) QComboBox::showPopup();
    }
};
} // namespace

// Characters that the event filter beeps at and swallows in the group's fields. Control and the
// check box are not checked, so Control can still take the '-' that its validator allows.
bool TfrmCompany::IsRefusedPunctuation(QChar c)
{
    static const QString refused = QStringLiteral("!@#$%^&()[]{}'\";:<>,.?`~-_+=|");
    return refused.contains(c);
}

// The dialog registers itself in frmCompany before building. The company types come from the
// "Company Types" section of TNLookUp.TAB, and only when both Global and LumApp exist. A load
// failure shows an error box and the dialog is still built.
TfrmCompany::TfrmCompany(QWidget* parent) : QDialog(parent)
{
    frmCompany = this;
    // The dialog is not deleted on close; releaseWindow calls deleteLater after done instead.
    setAttribute(Qt::WA_DeleteOnClose, false);
    buildWindow();
    // Creation: the type list and the selector's list.
    try {
        if (Global && LumApp)
            Global->LoadComboItems(LumApp->TblsDir + QStringLiteral("TNLookUp.TAB"), QStringLiteral("Company Types"),
                                   cbType);
    } catch (const std::exception& e) {
        MsgOk(QString::fromUtf8(e.what()), lum::MsgType::Error);
    }
}

// frmCompany is cleared only while it still points to this dialog, so a newer dialog that took the
// pointer keeps it.
TfrmCompany::~TfrmCompany()
{
    if (frmCompany == this) frmCompany = nullptr;
}

// ---------------------------------------------------------------------------
// Building

void TfrmCompany::buildWindow()
{
    // Builds the widgets, their layout, tab order, signal handlers and event filters. The order of
    // these steps matters: the filters go onto the children that exist at the end.
    setObjectName(QStringLiteral("frmCompany"));
    setWindowTitle(QStringLiteral("Company Maintenance"));
    // A dialog frame with a title and a close button only.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(true);

    // Tool bar: selector, New, Delete, Help.
    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("tbCompany"));
    bar->setIconSize(QSize(16, 16));
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    auto* selLabel = new TFocusLabel(QStringLiteral("Company"), bar);
    selLabel->setObjectName(QStringLiteral("lblCompanySel"));
    selLabel->setContentsMargins(4, 0, 6, 0);
    dblcbCompanySel = new TCompanySelector(bar);
    dblcbCompanySel->setObjectName(QStringLiteral("dblcbCompanySel"));
    setHint(dblcbCompanySel, QStringLiteral("Select company."));
    selLabel->setFocusControl(dblcbCompanySel);
    // The label works as a focus link to the selector.
    selLabel->setLinkVisibility(false); // the tool bar shows and hides its items itself
    bar->addWidget(selLabel);
    bar->addWidget(dblcbCompanySel);
    bar->addSeparator();
    // Creates a text-beside-icon tool button on the bar and stores it through the member reference
    // it is given.
    const auto toolButton = [bar](QToolButton*& b, const QString& name, const QString& caption, LumImage image,
                                  const QString& hint) {
        b = new QToolButton(bar);
        b->setObjectName(name);
        b->setText(caption);
        b->setIcon(LumIcon(image, 16));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setAutoRaise(true);
        setHint(b, hint);
        bar->addWidget(b);
    };
    toolButton(cmdNew, QStringLiteral("cmdNew"), QStringLiteral("&New"), LumImage::New,
               QStringLiteral("Create a new company."));
    toolButton(cmdDelete, QStringLiteral("cmdDelete"), QStringLiteral("&Delete"), LumImage::Delete,
               QStringLiteral("Delete the current record."));
    toolButton(cmdHelp, QStringLiteral("cmdHelp"), QStringLiteral("&Help"), LumImage::Help,
               QStringLiteral("Access the help system."));

    // The group of fields, in tab order.
    grpCompany = new QGroupBox(QStringLiteral(" Company Information "), this);
    grpCompany->setObjectName(QStringLiteral("grpCompany"));
    dbeName1 = upperEdit(grpCompany, QStringLiteral("dbeName1"), 30, QStringLiteral("Enter the company name."));
    dbeName2 =
        upperEdit(grpCompany, QStringLiteral("dbeName2"), 30, QStringLiteral("Enter the company additional name."));
    // The items carry their stored code as item data. showRow matches the Type column against that
    // data and storeField writes currentData, while TypeAtEnter compares the shown text.
    cbType = new QComboBox(grpCompany);
    cbType->setObjectName(QStringLiteral("cbType"));
    cbType->setMaxVisibleItems(8);
    dbeAddress1 = upperEdit(grpCompany, QStringLiteral("dbeAddress1"), 30,
                            QStringLiteral("Enter the company street address."));
    dbeAddress2 = upperEdit(grpCompany, QStringLiteral("dbeAddress2"), 30,
                            QStringLiteral("Enter the company additional address."));
    auto* zip = new TZipCombo(grpCompany);
    // The popup list is filled on demand from the typed prefix, never from the whole ZIP table.
    zip->fillList = [this](const QString& prefix) { loadZipList(prefix); };
    dblcbZip = zip;
    dblcbZip->setObjectName(QStringLiteral("dblcbZip"));
    dblcbZip->setEditable(true);
    // Typed text is never added to the list as an item.
    dblcbZip->setInsertPolicy(QComboBox::NoInsert);
    dblcbZip->lineEdit()->setMaxLength(5);
    // The ZIP is at most five digits, and partial input is accepted while typing.
    dblcbZip->lineEdit()->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,5}")), dblcbZip));
    dblcbZip->setMinimumContentsLength(6);
    setHint(dblcbZip, QStringLiteral("Enter the company zip code."));
    dbeCity = upperEdit(grpCompany, QStringLiteral("dbeCity"), 20, QStringLiteral("Enter the company city."));
    // Filled by loadStates from the state table when the dialog is first shown.
    dblcbState = new QComboBox(grpCompany);
    dblcbState->setObjectName(QStringLiteral("dblcbState"));
    dblcbState->setMinimumContentsLength(3);
    setHint(dblcbState, QStringLiteral("Enter the company state."));
    dbeCounty = upperEdit(grpCompany, QStringLiteral("dbeCounty"), 20,
                          QStringLiteral("Enter the company county or garaged jurisdiction."));
    dbeContact = upperEdit(grpCompany, QStringLiteral("dbeContact"), 25,
                           QStringLiteral("Enter the person to contact at the company."));
    dbePhone = new QLineEdit(grpCompany);
    dbePhone->setObjectName(QStringLiteral("dbePhone"));
    dbePhone->setInputMask(kPhoneMask);
    setHint(dbePhone, QStringLiteral("Enter the company's main business phone number."));
    dbePhoneFax = new QLineEdit(grpCompany);
    dbePhoneFax->setObjectName(QStringLiteral("dbePhoneFax"));
    dbePhoneFax->setInputMask(kPhoneMask);
    setHint(dbePhoneFax, QStringLiteral("Enter the company fax phone number."));
    chkUseAutoControl = new QCheckBox(QStringLiteral("Use Auto Control Number"), grpCompany);
    chkUseAutoControl->setObjectName(QStringLiteral("chkUseAutoControl"));
    // Holds digits and '-', eight characters at most; it is enabled only while Use Auto Control
    // Number is checked.
    dbeControl = new QLineEdit(grpCompany);
    dbeControl->setObjectName(QStringLiteral("dbeControl"));
    dbeControl->setMaxLength(8);
    dbeControl->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9-]{0,8}")), dbeControl));

    // Makes a focus label whose name comes from the field's name without its prefix: "dbeName1"
    // drops three characters to give "lblName1", and "dblcbZip" drops five to give "lblZip".
    const auto label = [this](const QString& text, QWidget* field) {
        auto* l = new TFocusLabel(text, grpCompany);
        l->setFocusControl(field);
        l->setObjectName(QStringLiteral("lbl") + field->objectName().mid(field->objectName().startsWith("dblcb") ? 5 : 3));
        return l;
    };
    // Six columns; column 3 takes the extra width (see setColumnStretch below), and the wide
    // fields span columns 1 to 5.
    auto* grid = new QGridLayout(grpCompany);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);
    grid->addWidget(label(QStringLiteral("Name:"), dbeName1), 0, 0);
    grid->addWidget(dbeName1, 0, 1, 1, 5);
    grid->addWidget(dbeName2, 1, 1, 1, 5);
    grid->addWidget(label(QStringLiteral("Type:"), cbType), 2, 0);
    grid->addWidget(cbType, 2, 1, 1, 3);
    grid->addWidget(label(QStringLiteral("Address:"), dbeAddress1), 3, 0);
    grid->addWidget(dbeAddress1, 3, 1, 1, 5);
    grid->addWidget(dbeAddress2, 4, 1, 1, 5);
    grid->addWidget(label(QStringLiteral("Zip:"), dblcbZip), 5, 0);
    grid->addWidget(dblcbZip, 5, 1);
    grid->addWidget(label(QStringLiteral("City:"), dbeCity), 5, 2, Qt::AlignRight);
    grid->addWidget(dbeCity, 5, 3);
    grid->addWidget(label(QStringLiteral("St:"), dblcbState), 5, 4, Qt::AlignRight);
    grid->addWidget(dblcbState, 5, 5);
    grid->addWidget(label(QStringLiteral("County:"), dbeCounty), 6, 0);
    grid->addWidget(dbeCounty, 6, 1, 1, 3);
    grid->addWidget(label(QStringLiteral("Contact:"), dbeContact), 7, 0);
    grid->addWidget(dbeContact, 7, 1, 1, 3);
    grid->addWidget(label(QStringLiteral("Phone:"), dbePhone), 8, 0);
    grid->addWidget(dbePhone, 8, 1);
    grid->addWidget(label(QStringLiteral("Fax:"), dbePhoneFax), 8, 2, Qt::AlignRight);
    grid->addWidget(dbePhoneFax, 8, 3);
    grid->addWidget(chkUseAutoControl, 9, 1, 1, 2);
    grid->addWidget(dbeControl, 9, 3);
    grid->setColumnStretch(3, 1);

    // Moves, OK and Cancel.
    const auto moveButton = [this](QToolButton*& b, const QString& name, LumImage image, const QString& hint) {
        b = new QToolButton(this);
        b->setObjectName(name);
        b->setIcon(LumIcon(image, 16));
        b->setIconSize(QSize(16, 16));
        setHint(b, hint);
    };
    moveButton(cmdFirst, QStringLiteral("cmdFirst"), LumImage::First, QStringLiteral("Move to the first company record."));
    moveButton(cmdPrior, QStringLiteral("cmdPrior"), LumImage::Prior, QStringLiteral("Move to the prior company record."));
    moveButton(cmdNext, QStringLiteral("cmdNext"), LumImage::Next, QStringLiteral("Move to the next company record."));
    moveButton(cmdLast, QStringLiteral("cmdLast"), LumImage::Last, QStringLiteral("Move to the last company record."));
    cmdOK = new QPushButton(QStringLiteral("&OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    setHint(cmdOK, QStringLiteral("Save changes."));
    cmdCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    setHint(cmdCancel, QStringLiteral("Cancel changes."));
    // Neither button is a default button, so Enter never presses OK; keyPressEvent and the event
    // filter turn Enter into a move to the next field.
    for (QPushButton* b : {cmdOK, cmdCancel}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    auto* buttons = new QHBoxLayout;
    for (QToolButton* b : {cmdFirst, cmdPrior, cmdNext, cmdLast}) buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);

    // Panel 0 shows the record position and panel 1 the last database error; ShowRecordStatus
    // fills both.
    auto* status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("sbCompany"));
    status->setSizeGripEnabled(false);
    sbPanel0 = new QLabel(status);
    sbPanel0->setObjectName(QStringLiteral("sbCompanyPanel0"));
    sbPanel0->setMinimumWidth(150);
    sbPanel1 = new QLabel(status);
    sbPanel1->setObjectName(QStringLiteral("sbCompanyPanel1"));
    status->addPermanentWidget(sbPanel0);
    status->addPermanentWidget(sbPanel1, 1);

    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(6, 0, 6, 0);
    top->setSpacing(6);
    top->addWidget(bar);
    top->addWidget(grpCompany);
    top->addLayout(buttons);
    top->addWidget(status);

    // Fixes the tab order that Enter also follows through focusNextChild.
    setTabOrder(dbeName1, dbeName2);
    setTabOrder(dbeName2, cbType);
    setTabOrder(cbType, dbeAddress1);
    setTabOrder(dbeAddress1, dbeAddress2);
    setTabOrder(dbeAddress2, dblcbZip);
    setTabOrder(dblcbZip, dbeCity);
    setTabOrder(dbeCity, dblcbState);
    setTabOrder(dblcbState, dbeCounty);
    setTabOrder(dbeCounty, dbeContact);
    setTabOrder(dbeContact, dbePhone);
    setTabOrder(dbePhone, dbePhoneFax);
    setTabOrder(dbePhoneFax, chkUseAutoControl);
    setTabOrder(chkUseAutoControl, dbeControl);
    setTabOrder(dbeControl, cmdOK);
    setTabOrder(cmdOK, cmdCancel);

    // Handlers.
    connect(cmdNew, &QToolButton::clicked, this, &TfrmCompany::cmdNewClick);
    connect(cmdDelete, &QToolButton::clicked, this, &TfrmCompany::cmdDeleteClick);
    connect(cmdHelp, &QToolButton::clicked, this, &TfrmCompany::cmdHelpClick);
    connect(cmdFirst, &QToolButton::clicked, this, &TfrmCompany::cmdFirstClick);
    connect(cmdPrior, &QToolButton::clicked, this, &TfrmCompany::cmdPriorClick);
    connect(cmdNext, &QToolButton::clicked, this, &TfrmCompany::cmdNextClick);
    connect(cmdLast, &QToolButton::clicked, this, &TfrmCompany::cmdLastClick);
    connect(cmdOK, &QPushButton::clicked, this, &TfrmCompany::cmdOKClick);
    connect(cmdCancel, &QPushButton::clicked, this, &TfrmCompany::cmdCancelClick);
    // activated passes the chosen index, and -1 is ignored by dblcbCompanySelCloseUp.
    connect(dblcbCompanySel, &QComboBox::activated, this, &TfrmCompany::dblcbCompanySelCloseUp);
    connect(chkUseAutoControl, &QCheckBox::clicked, this, &TfrmCompany::chkUseAutoControlClick);
    // textEdited fires only for user edits, not for setText in showRow, so loading a row never
    // writes back. Modified is not set here; the event filter sets it on keys.
    for (QLineEdit* e : {dbeName1, dbeName2, dbeAddress1, dbeAddress2, dbeCity, dbeCounty, dbeContact, dbePhone,
                         dbePhoneFax, dbeControl})
        connect(e, &QLineEdit::textEdited, this, [this, e] { storeField(e); });
    // The type counts as modified only when its text differs from the text it had when the field
    // took focus.
    connect(cbType, &QComboBox::activated, this, [this] {
        storeField(cbType);
        if (inEditState() && cbType->currentText() != TypeAtEnter) Modified = true;
    });
    // m_loading keeps loadStates and showRow from marking the row. A change counts as modified
    // only against the value already stored in the row.
    connect(dblcbState, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        if (m_loading || !inEditState()) return;
        if (text != view().fieldByName(QStringLiteral("State")).asString()) Modified = true;
        storeField(dblcbState);
    });
    // Same rule as the state: during loading or in browse state nothing is stored, and Modified is
    // set only when the text differs from the stored Zip.
    connect(dblcbZip, &QComboBox::editTextChanged, this, [this](const QString& text) {
        if (m_loading || !inEditState()) return;
        if (text != view().fieldByName(QStringLiteral("Zip")).asString()) Modified = true;
        storeField(dblcbZip);
    });

    // Keys: every descendant passes its keys and focus changes by here, the
    // state list's drop-down too.
    for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
    // The drop-down view of the state list is filtered too, because the Tab handling in
    // eventFilter runs on it.
    dblcbState->view()->installEventFilter(this);

    // The window never shrinks below 498 by 379, and it opens at least that large.
    setMinimumSize(498, 379);
    resize(sizeHint().expandedTo(QSize(498, 379)));
}

// ---------------------------------------------------------------------------
// Helpers

Table& TfrmCompany::view() { return dmLumMain->LumCompanyTbl; }

// Only Edit and Insert allow storeField, ZipExit and the Modified flag to act.
bool TfrmCompany::inEditState()
{
    const TableState s = view().state();
    return s == TableState::Edit || s == TableState::Insert;
}

// Fields show a row when the table is open and either holds rows or is inserting, so a new row in
// an empty table still shows (blank). With no row, every field is cleared.
void TfrmCompany::showRow()
{
    // Every handler returns early while this is set, so filling the fields neither stores nor
    // marks anything.
    m_loading = true;
    Table& t = view();
    const bool has = t.isOpen() && (inEditState() || !t.isEmpty());
    const auto text = [&](const char* column) {
        return has ? t.fieldByName(QString::fromLatin1(column)).asString() : QString();
    };
    dbeName1->setText(text("Name1"));
    dbeName2->setText(text("Name2"));
    // A type code with no matching item gives -1, which leaves the type combo with no selection.
    const int typeIndex = cbType->findData(text("Type"));
    cbType->setCurrentIndex(typeIndex);
    dbeAddress1->setText(text("Address1"));
    dbeAddress2->setText(text("Address2"));
    dblcbZip->setEditText(text("Zip"));
    dbeCity->setText(text("City"));
    // An unknown state code gives -1, which leaves the state list with no selection.
    dblcbState->setCurrentIndex(dblcbState->findText(text("State")));
    dbeCounty->setText(text("County"));
    dbeContact->setText(text("Contact"));
    dbePhone->setText(text("Phone"));
    dbePhoneFax->setText(text("PhoneFax"));
    // The masked phone fields show their text from the start rather than from the end.
    for (QLineEdit* phone : {dbePhone, dbePhoneFax}) phone->setCursorPosition(0);
    chkUseAutoControl->setChecked(has && t.fieldByName(QStringLiteral("UseAutoControl")).asBoolean());
    dbeControl->setText(text("Control"));
    // Control is enabled only while its check box is checked, matching chkUseAutoControlClick.
    dbeControl->setEnabled(chkUseAutoControl->isChecked());
    // A row in browse state is shown read-only.
    const bool editable = inEditState();
    for (QLineEdit* e : {dbeName1, dbeName2, dbeAddress1, dbeAddress2, dbeCity, dbeCounty, dbeContact, dbePhone,
                         dbePhoneFax, dbeControl})
        e->setReadOnly(!editable);
    dblcbZip->lineEdit()->setReadOnly(!editable);
    // In browse state the combos and the check box ignore mouse clicks, while the line edits are
    // read-only.
    for (QWidget* w : {static_cast<QWidget*>(cbType), static_cast<QWidget*>(dblcbState),
                       static_cast<QWidget*>(chkUseAutoControl)})
        w->setAttribute(Qt::WA_TransparentForMouseEvents, !editable);
    m_loading = false;
}

// Writes the value of one control into its column of the current row. Nothing happens while
// loading or outside Edit and Insert state. Phones go through phoneToStore, and the type stores
// its item data, not its text.
void TfrmCompany::storeField(QWidget* control)
{
    if (m_loading || !inEditState()) return;
    Table& t = view();
    const auto set = [&](const char* column, const QString& value) {
        t.fieldByName(QString::fromLatin1(column)).setAsString(value);
    };
    if (control == dbeName1) set("Name1", dbeName1->text());
    else if (control == dbeName2) set("Name2", dbeName2->text());
    else if (control == cbType) set("Type", cbType->currentData().toString());
    else if (control == dbeAddress1) set("Address1", dbeAddress1->text());
    else if (control == dbeAddress2) set("Address2", dbeAddress2->text());
    else if (control == dblcbZip) set("Zip", dblcbZip->currentText());
    else if (control == dbeCity) set("City", dbeCity->text());
    else if (control == dblcbState) set("State", dblcbState->currentText());
    else if (control == dbeCounty) set("County", dbeCounty->text());
    else if (control == dbeContact) set("Contact", dbeContact->text());
    else if (control == dbePhone) set("Phone", phoneToStore(dbePhone));
    else if (control == dbePhoneFax) set("PhoneFax", phoneToStore(dbePhoneFax));
    else if (control == dbeControl) set("Control", dbeControl->text());
    else if (control == chkUseAutoControl)
        t.fieldByName(QStringLiteral("UseAutoControl")).setAsBoolean(chkUseAutoControl->isChecked());
}

// Each state code is cut to two upper-case letters. The list ends with no selection, and m_loading
// keeps the text-change handler from storing while the list is filled.
void TfrmCompany::loadStates()
{
    m_loading = true;
    dblcbState->clear();
    Table& s = dmLumMain->StateTbl;
    for (s.first(); !s.eof(); s.next()) dblcbState->addItem(s.fieldByName(QStringLiteral("stateCode")).asString().left(2).toUpper());
    dblcbState->setCurrentIndex(-1);
    m_loading = false;
}

// Up to 200 ZIP codes starting with the prefix are listed in order, for example "123" matches
// through "123%". Signals are blocked so the clear and the adds store nothing, and the typed text
// is put back afterwards. A database error leaves the list empty, so showPopup does not open it.
void TfrmCompany::loadZipList(const QString& prefix)
{
    if (!LumApp) return;
    const QString text = dblcbZip->currentText();
    const QSignalBlocker block(dblcbZip);
    dblcbZip->clear();
    try {
        const tabledb::QueryResult r = tabledb::execSql(
            LumApp->TblsDir, QStringLiteral("select ZipCode from Zipcodes.db where ZipCode like ? order by ZipCode limit 200"),
            {prefix + QLatin1Char('%')});
        for (const auto& row : r.rows) dblcbZip->addItem(row[0].toString());
    } catch (const tabledb::DatabaseError&) {
    }
    dblcbZip->setEditText(text);
}

// Reloads the company selector from the data folder after the lookup table is refreshed. On a
// database error the list is emptied, and its list button shows only when at least one company is
// listed.
void TfrmCompany::refreshSelector()
{
    Table& lu = dmLumMain->LumCompLUTbl;
    if (lu.isOpen()) lu.refresh();
    try {
        dblcbCompanySel->loadCompanies(LumApp->DataDir);
    } catch (const tabledb::DatabaseError&) {
        dblcbCompanySel->clearCompanies();
    }
    dblcbCompanySel->setListButtonVisible(dblcbCompanySel->companyCount() > 0);
}

// The selector shows the current company's Name1, or nothing when there is no row.
void TfrmCompany::showSelectorRow()
{
    Table& t = view();
    dblcbCompanySel->showName(t.isOpen() && (inEditState() || !t.isEmpty())
                                  ? t.fieldByName(QStringLiteral("Name1")).asString()
                                  : QString());
}

void TfrmCompany::setMoveButtons(bool first, bool prior, bool next, bool last)
{
    cmdFirst->setEnabled(first);
    cmdPrior->setEnabled(prior);
    cmdNext->setEnabled(next);
    cmdLast->setEnabled(last);
}

// ---------------------------------------------------------------------------
// Operations

void TfrmCompany::SetRowMode(int mode)
{
    // Mode 0 asks for Insert and any other mode for Edit; a request that matches the current state
    // does nothing. Errors are not thrown to the caller: the message goes to LastDbError and shows
    // in panel 1, and the fields are refreshed either way.
    LastDbError.clear();
    Table& t = view();
    try {
        const bool already = (mode == 0 && t.state() == TableState::Insert) || (mode == 1 && t.state() == TableState::Edit);
        if (!already) {
            // Editing an empty table is refused with a message instead of being tried.
            if (mode == 1 && t.isEmpty()) throw tabledb::DatabaseError(tabledb::ErrorKind::BadState, QStringLiteral("No record to edit."));
            SetDatasetMode(t, mode == 0 ? 0 : 1);
        }
    } catch (const tabledb::DatabaseError& e) {
        LastDbError = e.message();
    }
    showRow();
    ShowRecordStatus();
}

// For example, a new row in a table of three shows "Record 0 of 3", and the second row shows
// "Record 2 of 3".
void TfrmCompany::ShowRecordStatus()
{
    Table& t = view();
    qint64 count = 0;
    qint64 number = 0;
    if (t.isOpen()) {
        count = t.recordCount();
        number = (t.state() == TableState::Insert || count == 0) ? 0 : t.recNo();
    }
    sbPanel0->setText(QStringLiteral("Record %1 of %2").arg(number).arg(count));
    sbPanel1->setText(LastDbError);
}

// Returns true when there is nothing to ask: the row is not modified or not in edit state. Yes
// saves and returns whether the save passed validation, so a failed save keeps the caller in
// place. No cancels the row and reloads the fields. Cancel or closing the box returns false.
bool TfrmCompany::ConfirmSave()
{
    if (!Modified || !inEditState()) return true;
    switch (MsgYesNoCancel(QStringLiteral("Save changes to company record?"), lum::MsgType::Confirmation)) {
    case lum::mrYes: {
        const bool saved = SaveCompany();
        refreshSelector();
        return saved;
    }
    case lum::mrNo:
        view().cancel();
        Modified = false;
        NewPending = false;
        showRow();
        return true;
    default:
        return false;
    }
}

// Posts the row only when the required fields are filled. It then puts the saved row back into
// Edit, so the dialog keeps editing it. A failed check leaves the row and Modified as they were
// and returns false.
bool TfrmCompany::SaveCompany()
{
    bool result = false;
    if (ValidateRequired()) {
        if (inEditState()) {
            view().post();
            SetRowMode(1);
        }
        NewPending = false;
        Modified = false;
        result = true;
    }
    // Delete is re-enabled once the table holds any row, whether or not the save passed.
    if (view().recordCount() >= 1) cmdDelete->setEnabled(true);
    return result;
}

// The first blank field in the order name, address, city, state, zip takes focus and raises one
// error box. Name, address and city are read from the row, while state and zip are read from their
// combos' text.
bool TfrmCompany::ValidateRequired()
{
    Table& t = view();
    const auto stored = [&](const char* column) { return t.fieldByName(QString::fromLatin1(column)).asString(); };
    const std::pair<QWidget*, QString> checks[] = {
        {dbeName1, stored("Name1")},
        {dbeAddress1, stored("Address1")},
        {dbeCity, stored("City")},
        {dblcbState, dblcbState->currentText()},
        {dblcbZip, dblcbZip->currentText()},
    };
    for (const auto& [control, value] : checks) {
        if (IsBlank(value)) {
            control->setFocus(Qt::OtherFocusReason);
            MsgOk(QStringLiteral("Required field is missing."), lum::MsgType::Error);
            return false;
        }
    }
    return true;
}

// The smallest positive id that no company uses, so gaps are reused: with ids {1, 2, 4} the result
// is 3, and with none it is 1. The find table is opened and closed on each call.
int TfrmCompany::NextFreeCompanyId()
{
    Table& f = dmLumMain->LumCompIdxFindTbl;
    std::set<qint64> used;
    f.open();
    for (f.first(); !f.eof(); f.next()) used.insert(f.fieldByName(QStringLiteral("CompanyId")).asInteger());
    f.close();
    int id = 1;
    while (used.count(id)) ++id;
    return id;
}

// If the table did not enter Insert, the row is left alone. Otherwise the new row gets the program
// version, a free company id and Use Auto Control off before it is shown.
void TfrmCompany::StartNewRow()
{
    SetRowMode(0);
    if (!inEditState()) return;
    view().fieldByName(QStringLiteral("Version")).setAsString(Global ? Global->VersionNumber() : QString());
    view().fieldByName(QStringLiteral("CompanyId")).setAsInteger(NextFreeCompanyId());
    view().fieldByName(QStringLiteral("UseAutoControl")).setAsBoolean(false);
    showRow();
    ShowRecordStatus();
}

// ---------------------------------------------------------------------------
// Activation and closing

void TfrmCompany::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // FormActivate runs only on the first show, not when the dialog is shown again.
    if (!m_activated) {
        m_activated = true;
        FormActivate();
    }
}

// Opens the tables; a failure on the lookup, state or ZIP table shows a box, and activation goes
// on. With companies present, the dialog starts editing the first one. With none, it starts a new
// one. First and Prior start disabled, and Next and Last are enabled only when there are at least
// two rows.
void TfrmCompany::FormActivate()
{
    Modified = false;
    Table& t = view();
    if (!t.isOpen()) t.open();
    for (Table* other : {&dmLumMain->LumCompLUTbl, &dmLumMain->StateTbl, &dmLumMain->ZipTbl}) {
        try {
            if (!other->isOpen()) other->open();
        } catch (const tabledb::DatabaseError& e) {
            MsgOk(e.message(), lum::MsgType::Error);
        }
    }
    if (dmLumMain->StateTbl.isOpen()) loadStates();
    refreshSelector();
    const qint64 count = t.recordCount();
    if (count > 0) {
        TypeAtEnter = cbType->currentText();
        t.first();
        SetRowMode(1);
    } else {
        NewPending = true;
        StartNewRow();
    }
    showSelectorRow();
    setMoveButtons(false, false, count > 1, count > 1);
    cmdDelete->setEnabled(count > 0);
    dbeControl->setEnabled(chkUseAutoControl->isChecked());
    dbeName1->setFocus();
}

// Lets the dialog close only after ConfirmSave agrees. Any remaining edit is then discarded and
// the lookup, state and ZIP tables are closed; the company table stays open.
bool TfrmCompany::closeQuery()
{
    if (!ConfirmSave()) return false;
    Modified = false;
    NewPending = false;
    if (inEditState()) view().cancel();
    for (Table* other : {&dmLumMain->LumCompLUTbl, &dmLumMain->StateTbl, &dmLumMain->ZipTbl}) other->close();
    return true;
}

// m_closing makes closeQuery run once. After it agrees, later calls go straight to QDialog::done.
// The dialog then schedules its own deletion.
void TfrmCompany::done(int result)
{
    if (!m_closing) {
        if (!closeQuery()) return;
        m_closing = true;
    }
    QDialog::done(result);
    releaseWindow();
}

void TfrmCompany::releaseWindow()
{
    if (frmCompany == this) frmCompany = nullptr;
    deleteLater();
}

// Escape and other rejects go through done, so unsaved changes are still asked about.
void TfrmCompany::reject() { done(QDialog::Rejected); }

// The close button is routed through done while not yet closing, so closeQuery decides. A close
// that arrives after done has begun is accepted.
void TfrmCompany::closeEvent(QCloseEvent* event)
{
    if (m_closing) {
        event->accept();
        return;
    }
    event->ignore();
    done(QDialog::Rejected);
}

// ---------------------------------------------------------------------------
// Buttons

void TfrmCompany::cmdNewClick()
{
    // A fresh, untouched new row is already on screen, so nothing is started again.
    if (NewPending && !Modified && view().state() == TableState::Insert) return;
    if (ConfirmSave()) {
        NewPending = true;
        if (inEditState()) view().cancel();
        StartNewRow();
        // During an insert into a table that has more than one row, every move button is enabled.
        if (view().recordCount() > 1) setMoveButtons(true, true, true, true);
    }
    dbeName1->setFocus();
}

namespace {
// A new company that was never saved is not stored by a move: it is
// dropped, so that no company reaches the table without its required fields.
void dropUnsavedNewRow(Table& t, bool& newPending)
{
    if (t.state() == TableState::Insert) {
        t.cancel();
        newPending = false;
    }
}
} // namespace

void TfrmCompany::cmdFirstClick()
{
    moveToEnd(false);
}

void TfrmCompany::cmdLastClick()
{
    moveToEnd(true);
}

// First and Last: ask about unsaved changes, then stand on the first or the
// last company; the move buttons towards that end go off.
void TfrmCompany::moveToEnd(bool last)
{
    // Resets TypeChanged before the save question.
    TypeChanged = false;
    if (!ConfirmSave()) return;
    // After a Yes or No answer the row may still be an unsaved insert, and that row is dropped
    // before the jump.
    dropUnsavedNewRow(view(), NewPending);
    if (last)
        view().last();
    else
        view().first();
    SetRowMode(1);
    cbType->setFocus();
    // On the last row only First and Prior are enabled; on the first row only Next and Last are.
    setMoveButtons(last, last, !last, !last);
    showSelectorRow();
}

void TfrmCompany::cmdPriorClick()
{
    moveOne(false);
}

void TfrmCompany::cmdNextClick()
{
    moveOne(true);
}

// Prior and Next: ask about unsaved changes, then step one company (a new
// company not yet saved is dropped, which leaves the view where it was);
// the move buttons follow the row reached.
void TfrmCompany::moveOne(bool forward)
{
    TypeChanged = false;
    if (!ConfirmSave()) return;
    Table& t = view();
    // Cancelling an insert already returns the view to a row, so no extra step is taken in that
    // case.
    const bool wasNew = t.state() == TableState::Insert;
    dropUnsavedNewRow(t, NewPending);
    const qint64 before = t.recNo();
    if (!wasNew) {
        if (forward)
            t.next();
        else
            t.prior();
    }
    SetRowMode(1);
    cbType->setFocus();
    const qint64 now = t.recNo();
    // With five rows, standing on row 5 enables First and Prior and disables Next and Last.
    setMoveButtons(now > 1, now > 1, now < t.recordCount(), now < t.recordCount());
    // The selector is updated only when the row changed or a new row was dropped.
    if (now != before || wasNew) showSelectorRow();
}

// An index of -1 is ignored, and a refused save keeps the current row. Otherwise any edit is
// posted and the company is found by its Name1 under the byName index. The table keeps that index
// afterwards, so later moves follow name order.
void TfrmCompany::dblcbCompanySelCloseUp(int index)
{
    if (index >= 0 && ConfirmSave()) {
        Table& t = view();
        dropUnsavedNewRow(t, NewPending);
        if (inEditState()) t.post();
        t.setIndexName(QStringLiteral("byName"));
        t.locate({QStringLiteral("Name1")}, {dblcbCompanySel->itemText(index)});
        SetRowMode(1);
        cbType->setFocus();
        const qint64 now = t.recNo();
        const qint64 count = t.recordCount();
        setMoveButtons(now > 1, now > 1, now < count, now < count);
    }
    showSelectorRow();
}

void TfrmCompany::cmdDeleteClick()
{
    Table& t = view();
    const bool hasRow = inEditState() || (t.isOpen() && !t.isEmpty());
    const int id = hasRow ? static_cast<int>(t.fieldByName(QStringLiteral("CompanyId")).asInteger()) : 0;
    // The company in use (CurrentCompanyId) is never deleted.
    if (hasRow && id == CurrentCompanyId) {
        MsgOk(QStringLiteral("The active company may not be deleted."), lum::MsgType::Error);
    } else if (hasRow && MsgYesNo(QStringLiteral("About to delete company. OK to continue?"),
                                  lum::MsgType::Confirmation) == lum::mrYes) {
        if (t.state() == TableState::Insert) {
            t.cancel(); // a new, unsaved company is simply dropped
        } else {
            // An open edit is cancelled first, so the stored row is deleted as stored.
            if (t.state() == TableState::Edit) t.cancel();
            t.deleteRecord();
        }
        Modified = false;
        showRow();
    }
    // The selector, status and Delete button are refreshed whether or not anything was deleted.
    refreshSelector();
    showSelectorRow();
    dblcbCompanySel->setFocus();
    NewPending = false;
    if (t.recordCount() == 0) cmdDelete->setEnabled(false);
    ShowRecordStatus();
}

void TfrmCompany::cmdOKClick()
{
    // The dialog stays open when the save fails validation. On success Modified is already false,
    // so closeQuery asks nothing.
    if (SaveCompany()) done(QDialog::Accepted);
}

// Discards any insert or edit and clears Modified, so the close that follows asks nothing.
void TfrmCompany::cmdCancelClick()
{
    Table& t = view();
    if (t.state() == TableState::Insert) {
        t.cancel();
        NewPending = false;
    } else if (t.state() == TableState::Edit) {
        t.cancel();
    }
    Modified = false;
    done(QDialog::Rejected);
}

void TfrmCompany::cmdHelpClick()
{
    // A help request, answered by the program's help handler.
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    // A synthetic F1 key press is sent to the dialog, which triggers the same help handling as the
    // key.
    QApplication::sendEvent(this, &f1);
}

void TfrmCompany::chkUseAutoControlClick()
{
    // Enables Control with the check box, then stores the flag in the row.
    dbeControl->setEnabled(chkUseAutoControl->isChecked());
    storeField(chkUseAutoControl);
}

// Runs only on a modified row in edit state with a ZIP typed in. The ZIP table is searched from
// its first row. On a match, City, State and County are copied into the row in upper case and
// focus jumps to Contact. On no match an information box appears and the fields stay as they are.
void TfrmCompany::ZipExit()
{
    if (!Modified || !inEditState()) return;
    const QString zip = dblcbZip->currentText();
    if (zip.isEmpty()) return;
    Table& z = dmLumMain->ZipTbl;
    if (!z.isOpen()) z.open();
    z.first();
    if (z.locate({QStringLiteral("ZipCode")}, {zip})) {
        Table& t = view();
        // In upper case, as everything typed into these fields.
        for (const char* column : {"City", "State", "County"})
            t.fieldByName(QString::fromLatin1(column))
                .setAsString(z.fieldByName(QString::fromLatin1(column)).asString().toUpper());
        showRow();
        dbeContact->setFocus();
    } else {
        MsgOk(QStringLiteral("Zip Code Not Found"), lum::MsgType::Information);
    }
}

// ---------------------------------------------------------------------------
// Keys

void TfrmCompany::keyPressEvent(QKeyEvent* event)
{
    // Enter and Return move to the next field instead of pressing a button.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        focusNextChild();
        return;
    }
    QDialog::keyPressEvent(event);
}

// TypeAtEnter and TypeChanged record the type's text at focus-in and whether it differs at
// focus-out. Leaving the ZIP field runs ZipExit, except when focus goes to its own popup. In edit
// state, the state list drops down on entry. The popup is queued, so it opens after the focus
// event has finished.
bool TfrmCompany::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn && watched == cbType) {
        TypeAtEnter = cbType->currentText();
    } else if (event->type() == QEvent::FocusOut && watched == cbType) {
        TypeChanged = cbType->currentText() != TypeAtEnter;
    } else if (event->type() == QEvent::FocusOut && watched == dblcbZip) {
        if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) ZipExit();
    } else if (event->type() == QEvent::FocusIn && watched == dblcbState) {
        if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason && inEditState())
            QMetaObject::invokeMethod(dblcbState, &QComboBox::showPopup, Qt::QueuedConnection);
    }
    // Events other than key presses go on unchanged.
    if (event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);

    auto* key = static_cast<QKeyEvent*>(event);
    if (watched == dblcbState->view()) {
        // The state list drops down on entry; Tab and Shift+Tab still move
        // on, taking the state highlighted in the list.
        const bool back = key->key() == Qt::Key_Backtab ||
                          (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier));
        // Keys other than Tab and Shift+Tab stay with the list for choosing a state.
        if (key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab) return false;
        const QModelIndex highlighted = dblcbState->view()->currentIndex();
        if (highlighted.isValid()) dblcbState->setCurrentIndex(highlighted.row());
        dblcbState->hidePopup();
        // true moves forward and false moves back, so Shift+Tab goes to the previous field.
        focusNextPrevChild(!back);
        return true;
    }
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        focusNextChild(); // Enter moves on, everywhere in the window
        return true;
    }
    // Typed characters in the group's fields (not the check box, not Control).
    QWidget* field = qobject_cast<QWidget*>(watched);
    while (field && field->parentWidget() && qobject_cast<QComboBox*>(field->parentWidget())) field = field->parentWidget();
    // Keys count as typed in the group when they reach its fields, including a combo's own line
    // edit, which is treated as the combo. The check box and Control are left out.
    const bool inGroup = field && grpCompany->isAncestorOf(field) && field != chkUseAutoControl && field != dbeControl;
    if (!inGroup) return QDialog::eventFilter(watched, event);
    const bool zip = field == dblcbZip;
    switch (key->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Escape:
        return QDialog::eventFilter(watched, event);
    case Qt::Key_Delete:
        // Delete marks the row modified in every field except the type list; Backspace marks it
        // everywhere in the group.
        if (field != cbType && inEditState()) Modified = true;
        return QDialog::eventFilter(watched, event);
    case Qt::Key_Backspace:
        if (inEditState()) Modified = true;
        return QDialog::eventFilter(watched, event);
    default:
        break;
    }
    const QString text = key->text();
    // Keys without text, such as arrows and function keys, go on unchanged.
    if (text.isEmpty()) return QDialog::eventFilter(watched, event); // moves, function keys
    const QChar c = text.at(0);
    if (IsRefusedPunctuation(c)) {
        QApplication::beep();
        return true;
    }
    // A non-digit in the ZIP field is dropped silently, with no beep.
    if (zip && !c.isDigit()) return true;
    if (c.isLetterOrNumber() || c == QLatin1Char(' ')) {
        if (inEditState()) Modified = true;
        // A lower-case letter is sent again as an upper-case key event to the same widget. That
        // event passes this filter once more and is delivered, since it is no longer lower case.
        if (c.isLower() && watched->isWidgetType()) {
            // Typed as upper case.
            QKeyEvent upper(QEvent::KeyPress, key->key(), key->modifiers(), text.toUpper(), key->isAutoRepeat(),
                            static_cast<ushort>(key->count()));
            QApplication::sendEvent(watched, &upper);
            return true;
        }
        return QDialog::eventFilter(watched, event);
    }
    // Characters that are neither refused punctuation nor letters, digits or space, for example
    // '/' or '*', are swallowed without a beep.
    return true; // anything else is refused silently
}
