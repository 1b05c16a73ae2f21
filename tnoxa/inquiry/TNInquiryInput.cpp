/*
 * Runs a modal window where a clerk enters one inquiry: a control number, then one value by VIN,
 * by tag with its class, or by driver's licence. The constructor narrows the input view to one
 * key, and the first show either loads that row for editing or starts a new entry. An event filter
 * on the boxes filters keys, switches which boxes are enabled, and looks up the control number
 * when focus leaves its box. Saving checks the entry and refuses missing values, existing
 * inquiries and bad characters, then writes the row. Where the company numbers automatically, the
 * write runs in a transaction on the company table and moves the company's Control past the number
 * used. The flags m_controlChanged, m_numberProposed, m_controlSeen, m_controlClaimed, m_kind and
 * m_mode carry state between these steps.
 */
#include "TNInquiryInput.h"

#include "InquiryToolbar.h"
#include "LumData.h"

#include <CMsgDlg.h>
#include <Clock.h>
#include <MessageBox.h>
#include <TN_GLob.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QFontMetrics>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <functional>
#include <optional>

using tabledb::Table;

namespace {

// State code written into every inquiry row and used in every filter on the inquiry table.
const QString kTN = QStringLiteral("TN");
// Highest control number, eight digits to match the control box's maximum length; numbering wraps
// from here back to 1.
constexpr qint64 kLastControl = 99999999;
// Two line breaks of the duplicate message are line feed + carriage return.
const QString kBreak = QStringLiteral("\n\r");

// Accepts only ASCII upper-case letters, digits and space, so a lower-case letter or any
// punctuation counts as invalid when saving.
bool acceptedChar(QChar c) {
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
           c == QLatin1Char(' ');
}

// A focus change that a person made inside the window, as opposed to the
// window losing or regaining activation (a message box, a pop-up list).
bool personalFocusChange(const QFocusEvent* e) {
    // True for Tab, mouse clicks and focus set by code; false when the change only comes from the
    // window being activated or a pop-up opening or closing.
    return e->reason() != Qt::ActiveWindowFocusReason && e->reason() != Qt::PopupFocusReason;
}

// Step with wrap-around: 41 gives 42, 99999999 gives 1, and 0 or a negative number gives 1.
qint64 nextControl(qint64 n) { return n >= kLastControl || n < 1 ? 1 : n + 1; }

} // namespace

// The widgets must exist before fillClasses and setSaveEnabled touch them, so buildWindow runs
// first; a database error in fillClasses leaves the constructor as an exception.
TFrmTNInquiryInput::TFrmTNInquiryInput(TdmTNLumData& data, Mode mode, const TInquiryContext& context,
                                       QWidget* parent)
    : QDialog(parent), m_data(data), m_context(context), m_mode(mode) {
    setObjectName(QStringLiteral("FrmTNInquiryInput"));
    setWindowTitle(QStringLiteral("Vuzidedod Ozozivi Input Window"));
    setModal(true);
    buildWindow();

    fillClasses();
    setSaveEnabled(false);

    // The input view holds the rows of one key at a time (the row being
    // edited, or those of a control number looked up), never the whole table.
    if (m_mode == Mode::Edit && m_data.LumInquiryTbl.isOpen() && !m_data.LumInquiryTbl.isEmpty()) {
        // The six key fields of the list's current row select exactly that inquiry in the input
        // view; an Edit mode with a closed or empty list falls to the other branch and is then
        // treated as new at first show.
        Table& list = m_data.LumInquiryTbl;
        const QStringList key = {QStringLiteral("CompanyCode"), QStringLiteral("StateCode"), QStringLiteral("UserID"),
                                 QStringLiteral("InqID"),       QStringLiteral("ControlNbr"), QStringLiteral("MachineCode")};
        QVariantList values;
        for (const QString& f : key)
            values << list.fieldByName(f).asString();
        // The result is not needed here; showEvent checks later whether the input view holds a
        // row.
        narrowInput(key, values);
    } else {
        // Filters by company and an empty control number; showEvent starts a new entry unless Edit
        // mode found a row.
        narrowInput({QStringLiteral("CompanyCode"), QStringLiteral("ControlNbr")}, {m_context.CompanyCode(), QString()});
    }
}

// Drops any pending edit before changing filters so a half-edited row is not carried into the new
// selection. Pairs fields[i] with values[i], so values must hold at least as many entries as
// fields. Returns true when at least one row matches, and the view is left on the first one.
bool TFrmTNInquiryInput::narrowInput(const QStringList& fields, const QVariantList& values) {
    Table& input = m_data.LumInquiryInputTbl;
    if (input.isOpen())
        input.cancel();
    std::vector<tabledb::FilterLine> lines;
    for (qsizetype i = 0; i < fields.size(); ++i)
        lines.push_back({fields.at(i), values.at(i)});
    input.setFilters(lines);
    if (!input.isOpen())
        input.open();
    input.first();
    return !input.isEmpty();
}

// Errors are swallowed because an exception escaping a destructor would end the program.
TFrmTNInquiryInput::~TFrmTNInquiryInput() {
    try {
        m_data.LumInquiryInputTbl.cancel();
        m_data.LumInquiryInputTbl.close();
    } catch (...) {
    }
}

void TFrmTNInquiryInput::buildWindow() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 10);
    tbInput = new QToolBar(this);
    tbInput->setObjectName(QStringLiteral("tbInput"));
    tbInput->setMovable(false);
    sbNew = AddToolButton(tbInput, QStringLiteral("sbNew"), QStringLiteral("&New"), QStringLiteral("document-new"),
                          QStringLiteral("Start a new inquiry."));
    sbSaveInquiry = AddToolButton(tbInput, QStringLiteral("sbSaveInquiry"), QStringLiteral("&Save"),
                                  QStringLiteral("document-save"), QStringLiteral("Save the inquiry."));
    sbTransmit = AddToolButton(tbInput, QStringLiteral("sbTransmit"), QStringLiteral("&Transmit"),
                               QStringLiteral("mail-send-receive"));
    // The Transmit action is created but never shown in this window.
    sbTransmit->setVisible(false);
    sbHelp = AddToolButton(tbInput, QStringLiteral("sbHelp"), QStringLiteral("   &Help   "),
                           QStringLiteral("help-browser"));
    sbExit = AddToolButton(tbInput, QStringLiteral("sbExit"), QStringLiteral("E&xit"), QStringLiteral("system-log-out"),
                           QStringLiteral("Close the input window."));
    layout->addWidget(tbInput);
    // Runs after every action is added so the toolbar settings reach all of them.
    UpdateButtons();

    auto* grid = new QGridLayout;
    grid->setContentsMargins(14, 8, 14, 0);
    grid->setHorizontalSpacing(10);
    // Returns the label so the caller can hide it together with its box, as happens for the
    // licence row.
    auto addRow = [&](int row, const QString& caption, QWidget* box, const char* name) {
        box->setObjectName(QString::fromLatin1(name));
        auto* label = new QLabel(caption, this);
        label->setBuddy(box);
        grid->addWidget(label, row, 0);
        grid->addWidget(box, row, 1);
        return label;
    };
    txtControlNumber = new QLineEdit(this);
    txtControlNumber->setMaxLength(8);
    addRow(0, QStringLiteral("Control Number: "), txtControlNumber, "txtControlNumber");
    txtVINNumber = new QLineEdit(this);
    txtVINNumber->setMaxLength(22);
    addRow(1, QStringLiteral("VIN Number:"), txtVINNumber, "txtVINNumber");
    txtPlate = new QLineEdit(this);
    addRow(2, QStringLiteral("Tag Number:"), txtPlate, "txtPlate");
    cbClassification = new QComboBox(this);
    cbClassification->setEditable(false);
    addRow(3, QStringLiteral("Class:"), cbClassification, "cbClassification");
    txtDLN = new QLineEdit(this);
    txtDLN->setMaxLength(10);
    lblDLN = addRow(4, QStringLiteral("Driver's License:"), txtDLN, "txtDLN");
    // Licence inquiries are offered only where the settings ask for them.
    const bool licences = TGlobal().DLNInquiries();
    txtDLN->setVisible(licences);
    lblDLN->setVisible(licences);
    // Twenty-two widths of a wide letter fit the VIN box's 22 characters; the control box, with 8
    // characters, gets at most half of that.
    const int boxWidth = txtVINNumber->fontMetrics().horizontalAdvance(QStringLiteral("W")) * 22;
    txtVINNumber->setMinimumWidth(boxWidth);
    txtControlNumber->setMaximumWidth(boxWidth / 2);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);

    // cmdSave has to exist before setSaveEnabled runs, because that method enables the button and
    // the toolbar action together.
    cmdSave = AddSaveButtonRow(this, layout);
    // Wide enough for the longest caption a kind gives the window, which
    // the window manager would cut otherwise.
    QFont titleFont = font();
    titleFont.setBold(true);
    setMinimumWidth(QFontMetrics(titleFont).horizontalAdvance(
                        QStringLiteral("Vuzidedod Ozozivi - by Vehicle Identification Number ")) +
                    120);

    // Tab runs control number, VIN, tag, class, licence, then the Save button.
    setTabOrder(txtControlNumber, txtVINNumber);
    setTabOrder(txtVINNumber, txtPlate);
    setTabOrder(txtPlate, cbClassification);
    setTabOrder(cbClassification, txtDLN);
    setTabOrder(txtDLN, cmdSave);

    // All six go through eventFilter; only the four line edits count as boxes there, while the
    // combo and the button take the Enter handling.
    for (QWidget* w : std::initializer_list<QWidget*>{txtControlNumber, txtVINNumber, txtPlate, cbClassification,
                                                      txtDLN, cmdSave})
        w->installEventFilter(this);

    connect(sbNew, &QAction::triggered, this, &TFrmTNInquiryInput::sbNewClick);
    connect(sbSaveInquiry, &QAction::triggered, this, &TFrmTNInquiryInput::sbSaveInquiryClick);
    connect(cmdSave, &QPushButton::clicked, this, &TFrmTNInquiryInput::sbSaveInquiryClick);
    connect(sbHelp, &QAction::triggered, this, [] { InquiryHelp(402); });
    connect(sbExit, &QAction::triggered, this, &QDialog::close);

    // textChanged also fires on setText from code, so loadRow and the number proposed in
    // sbNewClick mark the control as changed, and sbNewClick clears the flag again afterwards.
    // textEdited fires only on the clerk's own edits, so typing into the box withdraws the
    // proposal.
    connect(txtControlNumber, &QLineEdit::textChanged, this, [this] { m_controlChanged = true; });
    connect(txtControlNumber, &QLineEdit::textEdited, this, [this] { m_numberProposed = false; });
    // Pasted text arrives in upper case too; what it holds besides letters
    // and digits is refused when the inquiry is saved.
    for (QLineEdit* box : {txtControlNumber, txtVINNumber, txtPlate, txtDLN}) {
        // setText emits no textEdited, so replacing the text does not call this again; the cursor
        // is put back where it was. Pasting "ab1" leaves "AB1".
        connect(box, &QLineEdit::textEdited, this, [box](const QString& text) {
            const QString upper = text.toUpper();
            if (upper != text) {
                const int at = box->cursorPosition();
                box->setText(upper);
                box->setCursorPosition(at);
            }
        });
    }
    // Typing into one kind's box makes that box the kind and, with typed set to true, clears the
    // other two so only one value is saved.
    connect(txtVINNumber, &QLineEdit::textEdited, this, [this] { setKind(Kind::VIN, true); });
    connect(txtPlate, &QLineEdit::textEdited, this, [this] { setKind(Kind::LIC, true); });
    connect(txtDLN, &QLineEdit::textEdited, this, [this] { setKind(Kind::DLN, true); });
}

void TFrmTNInquiryInput::UpdateButtons() { ApplyButtonSettings(tbInput); }

// Each item reads "Classification - Description". loadRow finds an item by the text it contains,
// and writeRow stores the first four characters of the chosen item. On a database error the table
// is closed before the error is passed on, so it is not left open.
void TFrmTNInquiryInput::fillClasses() {
    cbClassification->clear();
    Table& classes = m_data.LumTagClassTbl;
    try {
        classes.open();
        for (classes.first(); !classes.eof(); classes.next())
            cbClassification->addItem(classes.fieldByName(QStringLiteral("Classification")).asString() +
                                      QStringLiteral(" - ") +
                                      classes.fieldByName(QStringLiteral("Description")).asString());
        classes.close();
    } catch (const tabledb::DatabaseError&) {
        classes.close();
        throw;
    }
    int widest = 0;
    for (int i = 0; i < cbClassification->count(); ++i)
        widest = qMax(widest, cbClassification->fontMetrics().horizontalAdvance(cbClassification->itemText(i)));
    // The drop-down list is made 40 pixels wider than its widest item so long descriptions are not
    // cut.
    cbClassification->view()->setMinimumWidth(widest + 40);
    // sbNewClick clears this choice again; setKind for a tag falls back to the first item.
    cbClassification->setCurrentIndex(cbClassification->count() > 0 ? 0 : -1);
}

// showEvent runs each time the window is shown, so m_shown limits loading or starting an entry to
// the first show.
void TFrmTNInquiryInput::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    if (m_mode == Mode::Edit && m_data.LumInquiryInputTbl.isOpen() && !m_data.LumInquiryInputTbl.isEmpty())
        loadRow();
    else
        sbNewClick();
}

// A pending append or edit in the input view is dropped, so closing never writes a half-filled
// row.
void TFrmTNInquiryInput::closeEvent(QCloseEvent* event) {
    m_data.LumInquiryInputTbl.cancel();
    QDialog::closeEvent(event);
}

void TFrmTNInquiryInput::setSaveEnabled(bool on) {
    sbSaveInquiry->setEnabled(on);
    cmdSave->setEnabled(on);
}

// Stands the company view on the current company's row as it is on disk now
// (other workstations move its Control); an edit left pending by a failed
// save is dropped first, so that no later step trips over it.
bool TFrmTNInquiryInput::companyRow() {
    Table& company = m_data.LumCompanyTbl;
    if (!company.isOpen()) {
        company.open();
    } else {
        company.cancel();
        company.refresh();
    }
    // False when the company row is gone; callers then treat the company as not numbering
    // automatically, or name it "Unknown".
    return company.locate({QStringLiteral("CompanyId")}, {m_context.CompanyId});
}

bool TFrmTNInquiryInput::companyUsesAutoControl() {
    // The field is read only once the company row has been found.
    return companyRow() && m_data.LumCompanyTbl.fieldByName(QStringLiteral("UseAutoControl")).asBoolean();
}

// Reads wherever the company view stands, so companyRow must have run just before; each caller
// here does that.
QString TFrmTNInquiryInput::companyControl() {
    return m_data.LumCompanyTbl.fieldByName(QStringLiteral("Control")).asString().trimmed();
}

QString TFrmTNInquiryInput::companyName() {
    return companyRow() ? m_data.LumCompanyTbl.fieldByName(QStringLiteral("Name1")).asString()
                        : QStringLiteral("Unknown");
}

// Returns the first free control number at or after start, wrapping at kLastControl; a start
// outside 1 to kLastControl begins at 1. Example: start 41 with 41 to 72 taken makes 32 probes,
// then searches the full list from 73. It returns empty only if every number is in use.
QString TFrmTNInquiryInput::NextFreeControl(qint64 start) {
    // Number by number through the company's index while few are taken in a
    // row; past that, one read of every number the company has used.
    const QString table = QString::fromLatin1(kInquiryTable);
    Table probe(m_data.DataDir(), table);
    // Changes the filter of the one probe table for each number, so each check reads only the rows
    // for that number.
    auto taken = [&](const QString& control) {
        probe.setFilters({{QStringLiteral("CompanyCode"), m_context.CompanyCode()},
                          {QStringLiteral("ControlNbr"), control},
                          {QStringLiteral("StateCode"), kTN}});
        if (!probe.isOpen())
            probe.open();
        return !probe.isEmpty();
    };
    qint64 n = start < 1 || start > kLastControl ? 1 : start;
    for (int tries = 0; tries < 32; ++tries) {
        const QString text = QString::number(n);
        if (!taken(text))
            return text;
        n = nextControl(n);
    }
    QSet<QString> used;
    const auto rows =
        tabledb::execSql(m_data.DataDir(),
                         QStringLiteral("SELECT ControlNbr FROM \"%1\" WHERE CompanyCode = ? AND StateCode = ?").arg(table),
                         {m_context.CompanyCode(), kTN})
            .rows;
    for (const auto& row : rows)
        used.insert(row[0].toString());
    // Among used.size() + 1 numbers in a row at least one is not in the set, so this loop finds a
    // free number whenever any number is free.
    for (qint64 tries = 0; tries <= qint64(used.size()); ++tries) {
        const QString text = QString::number(n);
        if (!used.contains(text))
            return text;
        n = nextControl(n);
    }
    return {};
}

// Starts a new entry in New mode. When the company numbers automatically, the proposal starts at
// the company's Control: a Control of "41" proposes the first free number from 41, and a
// non-numeric Control starts at 1. m_controlSeen keeps the Control read here so that claimControl
// and advanceRefused can tell whether it has moved since.
void TFrmTNInquiryInput::sbNewClick() {
    txtControlNumber->clear();
    m_numberProposed = false;
    m_controlSeen.clear();
    m_controlClaimed.clear();
    bool useAuto = false;
    try {
        useAuto = companyUsesAutoControl();
    } catch (const tabledb::DatabaseError& e) {
        // The clerk may still type a number; saving says what is wrong.
        qWarning("%s", e.what());
    }
    if (useAuto) {
        m_controlSeen = companyControl();
        bool ok = false;
        const qint64 start = m_controlSeen.toLongLong(&ok);
        txtControlNumber->setText(NextFreeControl(ok ? start : 1));
        m_numberProposed = true;
        // The window's own proposal is no number the clerk chose: leaving
        // the box unchanged looks nothing up. Another workstation may save
        // this very number meanwhile, and the look-up would then open that
        // workstation's inquiry for editing, to be written over by the next
        // save; the save takes the next free number instead.
        m_controlChanged = false;
    }
    txtVINNumber->clear();
    txtPlate->clear();
    txtDLN->clear();
    // The VIN box is not in this list; focusAfterNew enables it when the control box holds a
    // number.
    for (QWidget* w : std::initializer_list<QWidget*>{txtControlNumber, txtPlate, txtDLN, cbClassification})
        w->setEnabled(true);
    // Leaves no class chosen; choosing the tag kind later picks the first class if none is set.
    cbClassification->setCurrentIndex(-1);
    m_kind = Kind::None;
    setSaveEnabled(false);
    m_mode = Mode::New;
    // With any pending row dropped and the mode set to New, the next save appends a row.
    m_data.LumInquiryInputTbl.cancel();
    focusAfterNew();
}

// With a number already present, focus goes to the VIN box; otherwise it goes to the control box,
// since the FocusIn check would send it back there anyway.
void TFrmTNInquiryInput::focusAfterNew() {
    if (!txtControlNumber->text().trimmed().isEmpty()) {
        txtVINNumber->setEnabled(true);
        txtVINNumber->setFocus(Qt::OtherFocusReason);
    } else {
        txtControlNumber->setFocus(Qt::OtherFocusReason);
    }
}

// With typed set, the other kinds' values are cleared so that only one is saved; loadRow passes
// false so the stored fields stay as read. The title changes with the kind, and buildWindow sizes
// the window for the longest of these titles.
void TFrmTNInquiryInput::setKind(Kind kind, bool typed) {
    m_kind = kind;
    switch (kind) {
    case Kind::VIN:
        txtVINNumber->setEnabled(true);
        txtPlate->setEnabled(false);
        cbClassification->setEnabled(false);
        txtDLN->setEnabled(false);
        setWindowTitle(QStringLiteral("Vuzidedod Ozozivi - by Vehicle Identification Number "));
        txtVINNumber->setMaxLength(22);
        if (typed) {
            txtPlate->clear();
            txtDLN->clear();
            cbClassification->setCurrentIndex(-1);
        }
        break;
    case Kind::LIC:
        txtPlate->setEnabled(true);
        cbClassification->setEnabled(true);
        txtVINNumber->setEnabled(false);
        txtDLN->setEnabled(false);
        setWindowTitle(QStringLiteral("Vuzidedod Ozozivi - by Tag "));
        if (cbClassification->currentIndex() < 0 && cbClassification->count() > 0)
            cbClassification->setCurrentIndex(0);
        if (typed) {
            txtVINNumber->clear();
            txtDLN->clear();
        }
        break;
    case Kind::DLN:
        txtDLN->setEnabled(true);
        txtVINNumber->setEnabled(false);
        txtPlate->setEnabled(false);
        cbClassification->setEnabled(false);
        setWindowTitle(QStringLiteral("Vuzidedod Ozozivi - by Driver License "));
        txtDLN->setMaxLength(10);
        if (typed) {
            txtVINNumber->clear();
            txtPlate->clear();
            cbClassification->setCurrentIndex(-1);
        }
        break;
    case Kind::None:
        break;
    }
}

// Fills the boxes from the input view's current row and switches to Edit mode. The class is the
// first item that contains the stored code. The kind comes from the first three characters of
// InqID, which writeRow fills with "VIN:", "LIC:" or "DLN:". Save stays disabled until a key is
// pressed.
void TFrmTNInquiryInput::loadRow() {
    Table& row = m_data.LumInquiryInputTbl;
    m_mode = Mode::Edit;
    txtControlNumber->setText(row.fieldByName(QStringLiteral("S3ReferenceNumber")).asString());
    txtVINNumber->setText(row.fieldByName(QStringLiteral("S2VIN")).asString());
    txtPlate->setText(row.fieldByName(QStringLiteral("S2PlateNumber")).asString());
    txtDLN->setText(row.fieldByName(QStringLiteral("S2DLNumber")).asString());
    const QString plateClass = row.fieldByName(QStringLiteral("S2PlatetypeColor")).asString();
    int chosen = -1;
    if (!plateClass.isEmpty())
        for (int i = 0; i < cbClassification->count() && chosen < 0; ++i)
            if (cbClassification->itemText(i).contains(plateClass))
                chosen = i;
    cbClassification->setCurrentIndex(chosen);
    const QString kind = row.fieldByName(QStringLiteral("InqID")).asString().left(3);
    if (kind == QLatin1String("VIN"))
        setKind(Kind::VIN, false);
    else if (kind == QLatin1String("LIC"))
        setKind(Kind::LIC, false);
    else if (kind == QLatin1String("DLN"))
        setKind(Kind::DLN, false);
    else
        m_kind = Kind::None;
    setSaveEnabled(false);
}

// Runs only when the control text changed since the last look-up. A number already on file is
// loaded for editing; an unknown number enables Save for a new row. Focus then moves to the first
// box with text, in the order licence, tag, VIN. It is deferred with a zero timer so it takes
// effect after the focus change already under way.
void TFrmTNInquiryInput::controlNumberExit() {
    if (m_controlChanged) {
        m_controlChanged = false;
        if (narrowInput({QStringLiteral("CompanyCode"), QStringLiteral("ControlNbr")},
                        {m_context.CompanyCode(), txtControlNumber->text()})) {
            setSaveEnabled(false);
            loadRow();
            // The setText calls in loadRow raised the flag again through textChanged; clearing it
            // stops the next focus-out from looking the same number up again.
            m_controlChanged = false;
        } else {
            setSaveEnabled(true);
        }
    }
    QLineEdit* next = !txtDLN->text().isEmpty()     ? txtDLN
                      : !txtPlate->text().isEmpty() ? txtPlate
                      : !txtVINNumber->text().isEmpty() ? txtVINNumber
                                                        : nullptr;
    if (next && next->isEnabled())
        QTimer::singleShot(0, next, [next] { next->setFocus(Qt::OtherFocusReason); });
}

// When all three kind boxes are empty, every kind is offered again. Leaving an empty box changes
// nothing. Leaving a filled box disables the other kinds; for a tag the class combo stays enabled.
void TFrmTNInquiryInput::entryBoxExit(QLineEdit* box) {
    if (txtVINNumber->text().isEmpty() && txtPlate->text().isEmpty() && txtDLN->text().isEmpty()) {
        for (QWidget* w : std::initializer_list<QWidget*>{txtVINNumber, txtPlate, txtDLN, cbClassification})
            w->setEnabled(true);
        return;
    }
    if (box->text().isEmpty())
        return;
    if (box == txtVINNumber) {
        txtPlate->setEnabled(false);
        txtDLN->setEnabled(false);
        cbClassification->setEnabled(false);
    } else if (box == txtPlate) {
        txtDLN->setEnabled(false);
        txtVINNumber->setEnabled(false);
    } else if (box == txtDLN) {
        txtVINNumber->setEnabled(false);
        txtPlate->setEnabled(false);
        cbClassification->setEnabled(false);
    }
}

// While the box holds text the other two kind boxes stay disabled, and they are enabled again once
// it is emptied; the class combo is not touched here.
void TFrmTNInquiryInput::keyReleased(QLineEdit* box) {
    const bool holds = !box->text().isEmpty();
    for (QLineEdit* other : {txtVINNumber, txtPlate, txtDLN})
        if (other != box)
            other->setEnabled(!holds);
}

// Upper case; letters, digits and backspace only (the licence box: digits);
// Enter moves on. Returns true when the key is consumed here.
bool TFrmTNInquiryInput::filterKey(QLineEdit* box, QKeyEvent* key) {
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        focusNextChild();
        return true;
    }
    const QString text = key->text();
    // Keys without text, editing keys and control characters go on to the box unchanged.
    if (text.isEmpty() || key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete ||
        key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab || text.at(0).category() == QChar::Other_Control)
        return false;
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false; // editing shortcuts (paste among them) keep working
    const QChar c = text.at(0).toUpper();
    const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
    const bool letter = c >= QLatin1Char('A') && c <= QLatin1Char('Z');
    // The licence box takes digits only; the others take letters or digits. Any other key, a space
    // among them, is swallowed.
    if (box == txtDLN ? !digit : !(digit || letter))
        return true;
    // A lower-case letter is inserted as upper case by hand, but only when there is room or a
    // selection to replace; "a" typed after "AB" gives "ABA". Digits and upper-case letters fall
    // through to the box itself.
    if (c != text.at(0) && (box->maxLength() > box->text().size() || box->hasSelectedText())) {
        box->insert(QString(c));
        // The box reports the change as typed, so the kind follows it.
        emit box->textEdited(box->text());
        return true;
    }
    return false;
}

// Any key press with text enables Save, apart from Tab, Backtab and Escape, even when filterKey
// swallows the key. Enter moves focus in the combo, but reaches cmdSave unchanged so the button
// can act on it. Events not consumed here go on to QDialog.
bool TFrmTNInquiryInput::eventFilter(QObject* watched, QEvent* event) {
    auto* box = qobject_cast<QLineEdit*>(watched);
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (!key->text().isEmpty() && key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab &&
            key->key() != Qt::Key_Escape)
            setSaveEnabled(true);
        if (box)
            return filterKey(box, key);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (watched == cmdSave)
                return false;
            focusNextChild();
            return true;
        }
        break;
    }
    case QEvent::KeyRelease:
        if (box == txtVINNumber || box == txtPlate || box == txtDLN)
            keyReleased(box);
        break;
    case QEvent::FocusIn:
        // Entering the VIN or tag box before a control number clears the box, sends focus back to
        // the control box after this event, and tells the clerk why. The licence box has no such
        // check.
        if ((box == txtVINNumber || box == txtPlate) && personalFocusChange(static_cast<QFocusEvent*>(event)) &&
            txtControlNumber->text().trimmed().isEmpty()) {
            box->clear();
            QTimer::singleShot(0, txtControlNumber, [this] { txtControlNumber->setFocus(Qt::OtherFocusReason); });
            MsgOk(box == txtVINNumber ? QStringLiteral("Please Enter Control Number before entering Vin Number.")
                                      : QStringLiteral("Please Enter Control Number before entering Tag Number."),
                  lum::MsgType::Information);
        }
        break;
    case QEvent::FocusOut:
        // Losing focus to a message box or a pop-up is ignored, so the message raised in FocusIn
        // does not also trigger the exit handling.
        if (!personalFocusChange(static_cast<QFocusEvent*>(event)))
            break;
        if (box == txtControlNumber)
            controlNumberExit();
        else if (box == txtVINNumber || box == txtPlate || box == txtDLN)
            entryBoxExit(box);
        break;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

// Returns the text of the box for the current kind, or empty when no kind is set.
QString TFrmTNInquiryInput::kindValue() const {
    switch (m_kind) {
    case Kind::VIN:
        return txtVINNumber->text();
    case Kind::LIC:
        return txtPlate->text();
    case Kind::DLN:
        return txtDLN->text();
    case Kind::None:
        break;
    }
    return {};
}

// Lists every rejected character once per occurrence: "12a-" gives "a" and "-".
QStringList TFrmTNInquiryInput::InvalidCharacters(const QString& text) {
    QStringList bad;
    for (QChar c : text)
        if (!acceptedChar(c))
            bad << QString(c);
    return bad;
}

// A blank control number stops the save. A number is claimed only when the company numbers
// automatically, the window proposed the number, the clerk has not edited it, and the entry is
// new. The first refusal found wins, checked in this order: no value, an existing inquiry (new
// entries only), bad characters. A successful write starts the next entry.
void TFrmTNInquiryInput::sbSaveInquiryClick() {
    const QString control = txtControlNumber->text();
    if (control.trimmed().isEmpty()) {
        MsgOk(QStringLiteral("Control Number can not be blank. Please enter Control Number."),
              lum::MsgType::Information);
        txtControlNumber->setFocus(Qt::OtherFocusReason);
        return;
    }

    bool useAuto = false;
    try {
        useAuto = companyUsesAutoControl();
    } catch (const tabledb::DatabaseError& e) {
        // Without knowing whether the company numbers automatically the save cannot choose its
        // path, so it stops here.
        saveFailed(e);
        return;
    }
    // A proposed number is taken when the inquiry is written, in one
    // transaction on the company's row that no other workstation can
    // interleave.
    const bool claim = useAuto && m_numberProposed && m_mode == Mode::New;

    const QString value = kindValue();
    QString prefix;
    QString what;
    switch (m_kind) {
    case Kind::VIN:
        prefix = QStringLiteral("VIN:");
        what = QStringLiteral("VIN number");
        break;
    case Kind::LIC:
        prefix = QStringLiteral("LIC:");
        what = QStringLiteral("Tag");
        break;
    case Kind::DLN:
        prefix = QStringLiteral("DLN:");
        what = QStringLiteral("Driver License");
        break;
    case Kind::None:
        what = QStringLiteral("License, Tag or VIN Number");
        break;
    }
    // The kind prefix and the value make the inquiry id: a tag "AB12" gives "LIC:AB12"; with no
    // kind it is just the value.
    const QString inqId = prefix + value;

    // The refusals. A refused save with a proposed number has taken that
    // number all the same: the company's Control moves before the box shows
    // (and no lock is held while the clerk reads it).
    std::function<void()> refusal;
    if (m_kind == Kind::None || value.isEmpty()) {
        refusal = [this, what] {
            QApplication::beep();
            MsgOk(QStringLiteral("The ") + what + QStringLiteral(" is required for a Inquiry."),
                  lum::MsgType::Information);
            focusAfterNew();
        };
    }
    if (!refusal && m_mode == Mode::New) {
        // The find view narrowed to this key: whatever a print left in it
        // before, and without reading the rows of every other inquiry.
        Table& find = m_data.LumInquiryFindTbl;
        try {
            // The key includes user and machine, so only an inquiry with the same user, machine,
            // id and control number counts as existing.
            find.setFilters({{QStringLiteral("StateCode"), kTN},
                             {QStringLiteral("CompanyCode"), m_context.CompanyCode()},
                             {QStringLiteral("UserID"), m_context.UserId},
                             {QStringLiteral("InqID"), inqId},
                             {QStringLiteral("ControlNbr"), control},
                             {QStringLiteral("MachineCode"), m_context.MachineCode}});
            if (!find.isOpen())
                find.open();
            find.first();
        } catch (const tabledb::DatabaseError& e) {
            saveFailed(e);
            return;
        }
        if (!find.isEmpty()) {
            QString printed;
            // The date is shown only when the printed flag is exactly "Yes"; otherwise the
            // "Printed" line stays blank.
            if (find.fieldByName(QStringLiteral("InqRecordPrinted")).asString() == QLatin1String("Yes"))
                printed = QLocale().toString(find.fieldByName(QStringLiteral("InqRecordPrintedDate")).asDate(),
                                             QLocale::ShortFormat);
            refusal = [this, value, control, printed] {
                QApplication::beep();
                lum::showMessage(lum::MsgType::Plain,
                                 QStringLiteral("Inquiry record exists on file for (") + value + QStringLiteral(")") +
                                     kBreak + kBreak + QStringLiteral("Control # : ") + control + kBreak +
                                     QStringLiteral("Company : ") + companyName() + kBreak +
                                     QStringLiteral("Printed ....: ") + printed);
                focusAfterNew();
            };
        }
    }
    if (!refusal) {
        // Control number and value are checked together after trimming their ends; a space inside
        // them is accepted.
        const QStringList bad = InvalidCharacters((control + value).trimmed());
        if (!bad.isEmpty())
            refusal = [bad] {
                QApplication::beep();
                lum::showMessage(lum::MsgType::Plain, QStringLiteral("Invalid character (") +
                                                          bad.join(QStringLiteral(", ")) +
                                                          QStringLiteral(") in one or more field!"));
            };
    }
    if (refusal) {
        if (claim) {
            try {
                // A failure here is only logged, so the clerk still sees the reason the save was
                // refused.
                advanceRefused(control);
            } catch (const tabledb::DatabaseError& e) {
                qWarning("%s", e.what()); // the refusal below is what the clerk needs to see
            }
        }
        refusal();
        return;
    }

    // Saves of a company that numbers automatically all go through its
    // row's lock, so that a number taken there is checked against every
    // inquiry written meanwhile.
    if (!writeRow(inqId, value, useAuto, claim))
        return;
    sbNewClick();
}

namespace {
// How often a save tries again, out of the clerk's sight, when another
// workstation holds the tables past the engine's bounded wait.
constexpr int kSaveAttempts = 3;
} // namespace

// Runs inside writeRow's transaction on the company table. If the Control is still the one read at
// New, or the one this window itself wrote in advanceRefused, the proposed number is kept when no
// inquiry uses it. Otherwise the search starts from the current Control: with 41 seen and proposed
// and Control already moved to 42, the search starts at 42. The new Control is posted here but
// only committed by writeRow.
QString TFrmTNInquiryInput::claimControl(const QString& proposed) {
    if (!companyRow())
        throw tabledb::DatabaseError(tabledb::ErrorKind::RecordChanged,
                                     QStringLiteral("The company was deleted by another user."));
    const QString current = companyControl();
    const bool stillOurs =
        current == m_controlSeen || (!m_controlClaimed.isEmpty() && current == m_controlClaimed);
    QString number = proposed.trimmed();
    bool free = false;
    if (stillOurs) {
        Table probe(m_data.DataDir(), QString::fromLatin1(kInquiryTable));
        probe.setFilters({{QStringLiteral("CompanyCode"), m_context.CompanyCode()},
                          {QStringLiteral("ControlNbr"), number},
                          {QStringLiteral("StateCode"), kTN}});
        probe.open();
        free = probe.isEmpty();
    }
    if (!free) {
        bool ok = false;
        const qint64 start = current.toLongLong(&ok);
        number = NextFreeControl(ok ? start : 1);
        if (number.isEmpty())
            throw tabledb::DatabaseError(tabledb::ErrorKind::General,
                                         QStringLiteral("Every control number of the company is in use."));
    }
    Table& company = m_data.LumCompanyTbl;
    company.edit();
    // The Control moves one past the number used: 41 gives "42", 99999999 gives "1".
    company.fieldByName(QStringLiteral("Control")).setAsString(QString::number(nextControl(number.toLongLong())));
    company.post();
    return number;
}

// Moves the Control past a proposed number whose save was refused, in a transaction of its own.
// This happens only while the Control is still the value read at New, so a second refusal changes
// nothing. m_controlClaimed records the value written, so that claimControl still treats the
// Control as this window's own.
void TFrmTNInquiryInput::advanceRefused(const QString& proposed) {
    tabledb::Transaction lock(m_data.DataDir(), QString::fromLatin1(kCompanyTable));
    if (!companyRow() || companyControl() != m_controlSeen)
        return; // moved by this window already, or by another: it stays
    bool ok = false;
    const qint64 n = proposed.trimmed().toLongLong(&ok);
    Table& company = m_data.LumCompanyTbl;
    company.edit();
    m_controlClaimed = QString::number(ok ? nextControl(n) : 1);
    company.fieldByName(QStringLiteral("Control")).setAsString(m_controlClaimed);
    company.post();
    // The commit is reached only after the edit and post have both succeeded.
    lock.commit();
}

// Writes the inquiry; a row that cannot be written is dropped at once, so
// nothing of it stays pending in the input view, and the company view is
// left with no edit pending: the next New and Save work as the first did.
// A save counts as done only once its row is on file: where the row and the
// company's Control commit together (a database server) a failed commit
// takes the row with it, and the save is tried again or reported.
bool TFrmTNInquiryInput::writeRow(const QString& inqId, const QString& value, bool lockCompany, bool claim) {
    // Each attempt opens the company transaction when asked, claims a number if required, appends
    // or edits the row, fills it, posts it and commits. A retry starts again from the claim, with
    // the company row read afresh.
    Table& row = m_data.LumInquiryInputTbl;
    for (int attempt = 1;; ++attempt) {
        // Set only once post has succeeded, so a failing commit can still find the row on file.
        QString posted; // the control number of a row posted in this attempt
        try {
            std::optional<tabledb::Transaction> lock;
            if (lockCompany)
                lock.emplace(m_data.DataDir(), QString::fromLatin1(kCompanyTable));
            // A claimed number may differ from the box's text; the row takes the claimed number.
            const QString control = claim ? claimControl(txtControlNumber->text()) : txtControlNumber->text();
            if (m_mode == Mode::New)
                row.append();
            else
                row.edit();
            auto set = [&row](const char* field, const QString& text) {
                row.fieldByName(QString::fromLatin1(field)).setAsString(text);
            };
            set("InqID", inqId);
            set("S2VIN", m_kind == Kind::VIN ? value : QString());
            set("S2PlateNumber", m_kind == Kind::LIC ? value : QString());
            set("S2DLNumber", m_kind == Kind::DLN ? value : QString());
            // The class is written only for a tag, as the first four characters of the item: "ABCD
            // - Some class" gives "ABCD".
            if (m_kind == Kind::LIC)
                set("S2PlatetypeColor", cbClassification->currentIndex() >= 0
                                            ? cbClassification->currentText().left(4)
                                            : QString());
            set("S3Request", value);
            set("S3ReferenceNumber", control);
            set("ControlNbr", control);
            set("DisplayType", inqId.left(3));
            row.fieldByName(QStringLiteral("TransferInqToReg")).setAsBoolean(false);
            set("RegControlNumber", QString());
            // These fields are set on every save, an edit included: creation date, untransmitted,
            // and not printed.
            row.fieldByName(QStringLiteral("InqRecordCreateDate")).setAsDate(lum::now().date());
            row.fieldByName(QStringLiteral("InqRecordTransmitOK")).setAsBoolean(false);
            set("InqRecordPrinted", QStringLiteral("No"));
            set("CompanyCode", m_context.CompanyCode());
            set("UserID", m_context.UserId);
            set("MachineCode", m_context.MachineCode);
            set("StateCode", kTN);
            row.post();
            posted = control;
            if (lock)
                lock->commit();
            break;
        } catch (const tabledb::DatabaseError& e) {
            try {
                // Errors while cancelling are dropped so that the first error is the one reported.
                row.cancel();
                m_data.LumCompanyTbl.cancel();
            } catch (const tabledb::DatabaseError&) {
            }
            // A row that reached the file on its own (the tables are files
            // of their own) is saved although the company row could not
            // take its new Control: the next number taken steps over every
            // number in use.
            try {
                // Only a new row posted in this attempt is checked, against its full key.
                if (!posted.isNull() && m_mode == Mode::New && rowOnFile(inqId, posted))
                    break;
            } catch (const tabledb::DatabaseError&) {
                // Not known to be on file: reported below as not saved.
            }
            // Only Busy errors are retried, and only while attempts remain.
            if (e.kind() == tabledb::ErrorKind::Busy && attempt < kSaveAttempts)
                continue;
            saveFailed(e);
            return false;
        }
    }
    // Refreshes the list so it shows the row just written.
    if (m_data.LumInquiryTbl.isOpen())
        m_data.LumInquiryTbl.refresh();
    return true;
}

// Uses a probe table of its own, so neither the input view nor the find view moves; true when any
// row matches the full key.
bool TFrmTNInquiryInput::rowOnFile(const QString& inqId, const QString& control) {
    Table probe(m_data.DataDir(), QString::fromLatin1(kInquiryTable));
    probe.setFilters({{QStringLiteral("CompanyCode"), m_context.CompanyCode()},
                      {QStringLiteral("StateCode"), kTN},
                      {QStringLiteral("UserID"), m_context.UserId},
                      {QStringLiteral("InqID"), inqId},
                      {QStringLiteral("ControlNbr"), control},
                      {QStringLiteral("MachineCode"), m_context.MachineCode}});
    probe.open();
    return !probe.isEmpty();
}

// A save that could not be written: a real duplicate keeps the system's own
// text; any other cause is named, with the fact that nothing was saved.
void TFrmTNInquiryInput::saveFailed(const tabledb::DatabaseError& error) {
    using tabledb::ErrorKind;
    // Other kinds show the error's message, followed by advice where the kind has some; unknown
    // kinds get the message alone.
    if (error.kind() == ErrorKind::KeyViolation) {
        MsgOk(QStringLiteral("This inquiry already exists. Try looking into either Printed Inquiry or non-Printed "
                             "Inquiry"),
              lum::MsgType::Information);
        return;
    }
    QString advice;
    switch (error.kind()) {
    case ErrorKind::Busy:
        advice = QStringLiteral("Another workstation is using the table; try saving again in a moment.");
        break;
    case ErrorKind::DiskFull:
        advice = QStringLiteral("Free some space on the disk of the data folder, then save again.");
        break;
    case ErrorKind::ReadOnly:
        advice = QStringLiteral("Ask whoever looks after this workstation to make the data folder writable.");
        break;
    case ErrorKind::Unavailable:
        advice = QStringLiteral("Nothing of it was written. Save again once the database server answers.");
        break;
    default:
        break;
    }
    QString text = QStringLiteral("The inquiry was not saved.\n\n") + error.message();
    if (!advice.isEmpty())
        text += QStringLiteral("\n\n") + advice;
    MsgOk(text, lum::MsgType::Error);
}
