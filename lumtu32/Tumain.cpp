/*
 * Builds the table maintenance window by hand and drives a TTUtility through the numbered steps of
 * its group boxes: choose a table by Browse or by typing, show its figures, optionally borrow a
 * structure, verify, rebuild, and open the index window. The level from the last verify decides
 * what may follow. Below 3 a rebuild uses the table's own description, 3 needs a borrowed
 * structure, and 4 or above cannot be rebuilt at all. Verify and Rebuild go through
 * runInBackground, where EAbort means the user stopped the work. The error table in the work
 * folder is deleted whenever the chosen table changes and again when the window closes.
 */
#include "Tumain.h"

#include "Tu_index.h"
#include "Vwerrdlg.h"

#include <FileDialog.h>
#include <MessageBox.h>
#include <Rebdlg.h>
#include <TableDb.h>
#include <Tu.h>
#include <TuSession.h>
#include <TuWorker.h>
#include <Verdlg.h>

#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScreen>

namespace {
// A bare name here; setNamesForTable prefixes it with the work folder, and the error list reads it
// from there.
const QString sErrTable = QStringLiteral("__TUERR.DB");
const QString sBackupFolder = QStringLiteral("BACKUP");
// The line breaks of these messages are a line feed followed by a carriage return.
const QString sBreak = QStringLiteral("\n\r");
// %1 takes the table name with native separators.
const QString sCannotRebuild = QStringLiteral("The table %1 cannot be rebuilt.");
const QString sReload = QStringLiteral("Reload from backups.");

// Folders are kept with forward slashes and a trailing separator, so file names can be appended
// directly.
QString slashed(const QString& folder)
{
    return tableutil::withTrailingSeparator(QDir::fromNativeSeparators(folder));
}

// The value labels are bold and right-aligned so that the figures line up in their column.
QLabel* valueLabel(QWidget* parent, const char* name, const QString& text, const QRect& r)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->setGeometry(r);
    return l;
}
} // namespace

TfrmTUMain::TfrmTUMain(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmTUMain"));
    setWindowTitle(QStringLiteral("Lum - Table Maintenance Utility"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    // Every child below is placed at absolute coordinates that fit this fixed size.
    setFixedSize(463, 301);

    // The utility first: without its library there is no window.
    m_utility = new TTUtility(this);
    m_utility->setObjectName(QStringLiteral("TUtility1"));
    m_verifyDlg = new TVerifyDlg(this);
    m_rebuildDlg = new TRebuildDlg(this);
    m_utility->setCBVerifyDialog(m_verifyDlg);
    m_utility->setCBRebuildDialog(m_rebuildDlg);
    m_utility->setCBActive(true);
    m_utility->setPack(false);
    // setNamesForTable later replaces these three bare names with paths in the work folder.
    m_utility->settErrTableName(sErrTable);
    m_utility->settKeyVTableName(QStringLiteral("KEYVIOL.DB"));
    m_utility->settProbTableName(QStringLiteral("PROBLEMS.DB"));
    m_utility->setAltStructAlways(false);
    m_utility->setAlwaysRebuild(false);

    auto* group1 = new QGroupBox(QStringLiteral(" 1. Select Table to Repair "), this);
    group1->setGeometry(8, 6, 447, 58);
    edtTableName = new QLineEdit(group1);
    edtTableName->setObjectName(QStringLiteral("edtTableName"));
    edtTableName->setGeometry(12, 24, 335, 24);
    cmdBrowse = new QPushButton(QStringLiteral("Browse"), group1);
    cmdBrowse->setObjectName(QStringLiteral("cmdBrowse"));
    cmdBrowse->setGeometry(355, 22, 80, 28);

    auto* group2 = new QGroupBox(QStringLiteral(" 2. View Table Info "), this);
    group2->setGeometry(8, 70, 447, 128);
    const char* captions[] = {"Number of Records:", "Number of Fields:", "Record Size (bytes):", "Password:",
                              "Number of Aux. Passwords:"};
    QLabel** values[] = {&lblRecords, &lblFields, &lblRecSize, &lblPassword, &lblAuxPasswords};
    const char* names[] = {"lblRecords", "lblFields", "lblRecSize", "lblPassword", "lblAuxPasswords"};
    // Rows start at 22 and are 20 pixels apart; index 3 is the password row, so it starts as
    // "False" rather than "0".
    for (int i = 0; i < 5; ++i) {
        const int top = 22 + i * 20;
        auto* caption = new QLabel(QString::fromLatin1(captions[i]), group2);
        caption->setGeometry(12, top, 170, 18);
        *values[i] = valueLabel(group2, names[i], i == 3 ? QStringLiteral("False") : QStringLiteral("0"),
                                QRect(182, top, 90, 18));
    }
    cmdBorrow = new QPushButton(QStringLiteral("Borrow Structure ..."), group2);
    cmdBorrow->setObjectName(QStringLiteral("cmdBorrow"));
    cmdBorrow->setGeometry(295, 52, 140, 28);

    auto* group3 = new QGroupBox(QStringLiteral(" 3. Repair Table "), this);
    group3->setGeometry(8, 204, 447, 56);
    cmdVerify = new QPushButton(QStringLiteral("Verify Table Integrity"), group3);
    cmdVerify->setObjectName(QStringLiteral("cmdVerify"));
    cmdVerify->setGeometry(12, 20, 150, 28);
    cmdRebuild = new QPushButton(QStringLiteral("Rebuild Table"), group3);
    cmdRebuild->setObjectName(QStringLiteral("cmdRebuild"));
    cmdRebuild->setGeometry(170, 20, 130, 28);
    cmdVerifyIdx = new QPushButton(QStringLiteral("Verify Indexes"), group3);
    cmdVerifyIdx->setObjectName(QStringLiteral("cmdVerifyIdx"));
    cmdVerifyIdx->setGeometry(308, 20, 127, 28);

    cmdHelp = new QPushButton(QStringLiteral("&Help"), this);
    cmdHelp->setObjectName(QStringLiteral("cmdHelp"));
    cmdHelp->setGeometry(287, 266, 80, 28);
    // Help is created but hidden, and it is left out of the tab order below.
    cmdHelp->hide();
    cmdClose = new QPushButton(QStringLiteral("&Close"), this);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    cmdClose->setGeometry(375, 266, 80, 28);

    // The repair buttons stay off until a table has been chosen.
    cmdVerify->setEnabled(false);
    cmdRebuild->setEnabled(false);
    cmdVerifyIdx->setEnabled(false);
    // Enter in the table field chooses the typed table; it presses no button.
    for (QPushButton* b : findChildren<QPushButton*>())
        b->setAutoDefault(false);

    setTabOrder(edtTableName, cmdBrowse);
    setTabOrder(cmdBrowse, cmdBorrow);
    setTabOrder(cmdBorrow, cmdVerify);
    setTabOrder(cmdVerify, cmdRebuild);
    setTabOrder(cmdRebuild, cmdVerifyIdx);
    setTabOrder(cmdVerifyIdx, cmdClose);

    connect(cmdBrowse, &QPushButton::clicked, this, &TfrmTUMain::cmdBrowseClick);
    connect(edtTableName, &QLineEdit::editingFinished, this, &TfrmTUMain::edtTableNameExit);
    connect(cmdBorrow, &QPushButton::clicked, this, &TfrmTUMain::cmdBorrowClick);
    connect(cmdVerify, &QPushButton::clicked, this, &TfrmTUMain::cmdVerifyClick);
    connect(cmdRebuild, &QPushButton::clicked, this, &TfrmTUMain::cmdRebuildClick);
    connect(cmdVerifyIdx, &QPushButton::clicked, this, &TfrmTUMain::cmdVerifyIdxClick);
    connect(cmdClose, &QPushButton::clicked, this, &TfrmTUMain::cmdCloseClick);

    // The dialog is centred on the primary screen, if there is one.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

TfrmTUMain::~TfrmTUMain() = default;

void TfrmTUMain::setFolders(const QString& tableDir, const QString& workDir)
{
    m_tableDir = slashed(tableDir);
    m_workDir = slashed(workDir);
}

void TfrmTUMain::showException(const std::exception& e)
{
    lum::showMessage(lum::MsgType::Error, ExceptionMessage(e));
}

// The error list lets go of the error table, which is then deleted.
void TfrmTUMain::clearErrorTable()
{
    // The list is emptied first so it no longer shows rows from the table being deleted.
    if (m_errorList)
        m_errorList->closeErrorTable();
    // A database error while deleting is ignored, so switching tables or closing never fails at
    // this step.
    try {
        if (tabledb::tableExists(m_workDir, sErrTable))
            tabledb::deleteTable(m_workDir, sErrTable);
    } catch (const tabledb::DatabaseError&) {
    }
}

// Backups go to TableDir/BACKUP, one per table (its own name with "_"); the
// scratch tables to WorkDir.
void TfrmTUMain::setNamesForTable()
{
    // Example: a table folder "/data/" gives "/data/BACKUP"; mkpath also succeeds when the folder
    // already exists.
    const QString backupDir = m_tableDir + sBackupFolder;
    if (!QDir().mkpath(backupDir))
        throw EInOutError(QStringLiteral("Unable to create directory %1").arg(QDir::toNativeSeparators(backupDir)));
    // Only a backup name the utility already holds is moved into the backup folder, and its file
    // name is kept.
    if (!m_utility->tBkUpTableName().isEmpty())
        m_utility->settBkUpTableName(backupDir + QLatin1Char('/') + tableutil::fileNameOf(m_utility->tBkUpTableName()));
    m_utility->settErrTableName(m_workDir + sErrTable);
    m_utility->settKeyVTableName(m_workDir + QStringLiteral("KEYVIOL.DB"));
    m_utility->settProbTableName(m_workDir + QStringLiteral("PROBLEMS.DB"));
}

void TfrmTUMain::showTableInfo(const TTableInfo& info)
{
    // With a borrowed structure the record count on screen stays that of the chosen table, while
    // the other figures come from info.
    if (!m_structureBorrowed)
        lblRecords->setText(QString::number(info.RecordCount));
    lblRecSize->setText(QString::number(info.RecordSize));
    lblFields->setText(QString::number(info.FieldCount));
    lblAuxPasswords->setText(QString::number(info.AuxPasswords));
    lblPassword->setText(info.Protected ? QStringLiteral("True") : QStringLiteral("False"));
}

// A chosen table enables Borrow Structure and Verify, and Rebuild and Verify
// Indexes when its structure is sound; a failed choice disables the three
// buttons of the repair group.
void TfrmTUMain::setChosenButtons(bool chosen)
{
    // Borrow is only ever switched on here; only a verify level of 4 switches it off.
    if (chosen)
        cmdBorrow->setEnabled(true);
    cmdVerify->setEnabled(chosen);
    // Rebuild and Verify Indexes need both a chosen table and one that the utility reports as
    // rebuildable.
    const bool rebuildable = chosen && m_utility->TableInfo().Rebuildable;
    cmdRebuild->setEnabled(rebuildable);
    cmdVerifyIdx->setEnabled(rebuildable);
}

// The dialog keeps its file name between uses; a cancelled dialog leaves it
// as it was.
QString TfrmTUMain::chooseTableFile()
{
    lum::FileDialogRequest request;
    request.kind = lum::FileDialogKind::Open;
    request.caption = QStringLiteral("File Browser");
    request.directory = m_tableDir;
    request.filter = QStringLiteral("Paradox Files(*.DB *.db);;DBase Files(*.DBF *.dbf)");
    const QString chosen = lum::chooseFile(this, request);
    // A cancelled dialog returns an empty string, so the previous file name is returned again.
    if (!chosen.isEmpty())
        m_dialogFileName = QDir::fromNativeSeparators(chosen);
    return m_dialogFileName;
}

void TfrmTUMain::cmdBrowseClick()
{
    // The error table goes before the dialog opens, even if the same table is chosen again.
    clearErrorTable();
    m_structureBorrowed = false;
    const QString file = chooseTableFile();
    try {
        // After a cancel, this loads the previously chosen file again; an empty name changes
        // nothing in the utility.
        m_utility->setTableName(file);
        edtTableName->setText(QDir::toNativeSeparators(m_utility->TableName()));
        setNamesForTable();
        showTableInfo(m_utility->TableInfo());
    } catch (const std::exception& e) {
        // The buttons follow whether the chosen file exists, even when loading it failed.
        setChosenButtons(!file.isEmpty() && QFileInfo(file).isFile());
        showException(e);
        return;
    }
    setChosenButtons(!file.isEmpty() && QFileInfo(file).isFile());
}

// Acts on what the user typed: a field left unchanged (or filled by Browse)
// keeps the current table and what its verification found.
void TfrmTUMain::edtTableNameExit()
{
    // setText clears the modified flag, so text put there by Browse does not reach this point.
    if (!edtTableName->isModified())
        return;
    // Cleared first, so a second editingFinished without new typing does nothing.
    edtTableName->setModified(false);
    const QString typed = QDir::fromNativeSeparators(edtTableName->text().trimmed());
    if (typed.isEmpty())
        return;
    try {
        // File names are compared without folder and case; retyping the current table keeps the
        // errors its verification found.
        if (tableutil::fileNameOf(typed).compare(tableutil::fileNameOf(m_utility->TableName()), Qt::CaseInsensitive) != 0)
            clearErrorTable();
        // A relative name is made absolute against the current working folder.
        m_utility->setTableName(QFileInfo(typed).absoluteFilePath());
        setNamesForTable();
        showTableInfo(m_utility->TableInfo());
        setChosenButtons(true);
    } catch (const std::exception& e) {
        // Any failure disables Verify, Rebuild and Verify Indexes; Borrow keeps its state.
        setChosenButtons(false);
        showException(e);
    }
}

void TfrmTUMain::cmdBorrowClick()
{
    const QString file = chooseTableFile();
    // finish runs on the success path and on the failure path alike, so the buttons and figures
    // always reflect the current borrow.
    auto finish = [this] {
        // A borrowed file that is missing, including the cleared name after a cancel or a
        // rejection, turns Rebuild off and drops the borrowed flag.
        if (tableutil::existingFile(m_utility->AltStructName()).isEmpty()) {
            cmdRebuild->setEnabled(false);
            m_structureBorrowed = false;
        }
        showTableInfo(m_utility->AltStructInfo());
    };
    try {
        // A cancelled dialog passes an empty name, which clears any borrowed structure.
        m_utility->setAltStructName(file.isEmpty() ? QString() : QFileInfo(file).absoluteFilePath());
        // The borrowed table is accepted only when the verify level is at most 0 and its structure
        // is rebuildable.
        if (m_utility->VerifyErrorLevel() <= 0 && m_utility->AltStructInfo().Rebuildable) {
            m_structureBorrowed = true;
            cmdRebuild->setEnabled(true);
        } else {
            lum::showMessage(lum::MsgType::Warning,
                             QStringLiteral("The table you chose to borrow the structure from is probably corrupt. "
                                            "Use a different table."));
            // Clearing the name makes finish turn Rebuild off.
            m_utility->setAltStructName(QString());
        }
    } catch (const std::exception& e) {
        finish();
        showException(e);
        return;
    }
    finish();
}

void TfrmTUMain::cmdVerifyClick()
{
    try {
        // The old error table is removed before Verify writes a new one.
        clearErrorTable();
        tableutil::runInBackground([this] { m_utility->Verify(); });
    } catch (const EAbort&) {
        return; // stopped with Abort
    } catch (const std::exception& e) {
        showException(e);
        return;
    }
    // Level 0 means no problems; any other level leads to the question of whether to view them.
    const int level = m_utility->VerifyErrorLevel();
    if (level == 0) {
        lum::showMessage(lum::MsgType::Information, QStringLiteral("Header and Data are OK."));
        return;
    }
    const int answer = lum::showMessage(
        lum::MsgType::Warning,
        QStringLiteral("The table is corrupt and must be repaired. ") + sBreak + QStringLiteral("Do you want to view the problems?"),
        lum::btnYes | lum::btnNo);
    if (answer != lum::mrYes)
        return;
    const QString tableName = QDir::toNativeSeparators(m_utility->TableName());
    // Without an error list the problems cannot be shown, but the buttons below still follow the
    // level.
    if (m_errorList) {
        m_errorList->setErrorTable(m_workDir, sErrTable);
        m_errorList->exec();
        m_errorList->closeErrorTable();
    }
    // Levels 1 and 2 allow a rebuild from the table itself, level 3 only with a borrowed
    // structure, and level 4 not at all, which also disables Borrow.
    if (level < 3) {
        cmdRebuild->setEnabled(true);
        cmdVerifyIdx->setEnabled(true);
    } else if (level == 3) {
        lum::showMessage(lum::MsgType::Warning, QStringLiteral("The table %1 cannot be automatically rebuilt.").arg(tableName)
                                                    + sBreak + QStringLiteral("Do you want to view the problems?"));
    } else if (level == 4) {
        lum::showMessage(lum::MsgType::Information, sCannotRebuild.arg(tableName) + sBreak + sReload);
        cmdBorrow->setEnabled(false);
    }
}

void TfrmTUMain::cmdRebuildClick()
{
    // The level comes from the last verify; before any verify it is whatever the utility reports.
    const int level = m_utility->VerifyErrorLevel();
    const QString tableName = QDir::toNativeSeparators(m_utility->TableName());
    try {
        TTableDesc* desc = nullptr;
        // A borrowed structure takes precedence whenever it is set and the level is below 4.
        if (level < 3 && !m_structureBorrowed) {
            desc = m_utility->GetTableDesc();
        } else if (level < 4 && m_structureBorrowed) {
            desc = m_utility->GetAltStructDesc();
        } else {
            lum::showMessage(lum::MsgType::Information, sCannotRebuild.arg(tableName) + sBreak + sReload);
            return;
        }
        // desc is captured by value, so the background task uses the description chosen above.
        tableutil::runInBackground([this, desc] { m_utility->Rebuild(desc); });
    } catch (const EAbort&) {
        return; // stopped with Abort: the table is as it was
    } catch (const std::exception& e) {
        showException(e);
        return;
    }
    // The totals are read only after a rebuild that completed; an abort or an error returns
    // earlier.
    const TRebuildTotals totals = m_utility->LastRebuild();
    // The figures on screen are those of the new table.
    try {
        // A failure to read the new figures is ignored, so the report below is still shown.
        m_utility->GetTableInfo(m_utility->TableName(), m_tableInfoAfterRebuild);
        if (!m_structureBorrowed)
            lblRecords->setText(QString::number(m_tableInfoAfterRebuild.RecordCount));
    } catch (const std::exception&) {
    }
    bool warning = false;
    const QString report = RebuildReport(tableName, totals, &warning);
    lum::showMessage(warning ? lum::MsgType::Warning : lum::MsgType::Information, report);
}

QString TfrmTUMain::RebuildReport(const QString& tableName, const TRebuildTotals& t, bool* warning)
{
    // Example: 1 gives "1 row" and 12345 gives "12,345 rows", grouped in the English style.
    auto rows = [](qint64 n) {
        return n == 1 ? QStringLiteral("1 row") : QLocale(QLocale::English).toString(n) + QStringLiteral(" rows");
    };
    QStringList lines;
    // Three cases: all rows kept, a positive number lost, or otherwise a count that is not known.
    if (t.AllKept())
        lines << QStringLiteral("Table %1 successfully rebuilt.").arg(tableName);
    else if (t.Lost > 0)
        lines << QStringLiteral("Table %1 was rebuilt, but %2 could not be recovered.").arg(tableName, rows(t.Lost));
    else
        lines << QStringLiteral("Table %1 was rebuilt, but the rows it held could not be counted, so some may be "
                                "missing.").arg(tableName);
    // The warning is set whenever not every row was kept, including when the count is unknown.
    if (warning)
        *warning = !t.AllKept();
    // A negative Copied count means the copy count is unknown, and the line is left out.
    if (t.Copied >= 0)
        lines << QStringLiteral("%1 copied, %2 set aside, %3 lost.")
                     .arg(rows(t.Copied), QString::number(qMax<qint64>(t.SetAside(), 0)),
                          t.Lost >= 0 ? QString::number(t.Lost) : QStringLiteral("an unknown number"));
    if (t.KeyViolations > 0)
        lines << QStringLiteral("Rows that break the key: %1").arg(QDir::toNativeSeparators(t.KeyViolName));
    if (t.Problems > 0)
        lines << QStringLiteral("Rows read only in part: %1").arg(QDir::toNativeSeparators(t.ProblemName));
    // The backup line is always added, whatever the totals say.
    lines << QStringLiteral("The table as it was: %1").arg(QDir::toNativeSeparators(t.BackupName));
    return lines.join(QLatin1Char('\n'));
}

void TfrmTUMain::cmdVerifyIdxClick()
{
    try {
        // The window has no parent; its constructor throws "Table not found." for a missing table,
        // which is caught below.
        auto* window = new TfrmIndexMaint(m_utility->TableName());
        window->exec(); // frees itself when closed
    } catch (const std::exception& e) {
        showException(e);
    }
}

void TfrmTUMain::cmdCloseClick()
{
    clearErrorTable();
    close();
}

void TfrmTUMain::done(int result)
{
    clearErrorTable();
    QDialog::done(result);
}
