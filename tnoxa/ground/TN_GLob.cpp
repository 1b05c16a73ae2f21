/*
 * Implements TGlobal and the program-wide globals. Every getter goes through readInt, readBool or
 * readText to the shared settings store, passing a section, a key and a default. Every setter
 * writes the key back at once, so nothing is cached between calls. Build texts come from the
 * string-resource library with fixed capacities, list files become combo box items, and LumCodes
 * are read through the main data module's query. ConnectDataServer puts the data folder's tables
 * on a server when the settings name one.
 */
#include "TN_GLob.h"

#include "CAppl.h"
#include "CMsgDlg.h"
#include "CStrres.h"
#include "cIniFiles.h"
#include "dmuLumMain.h"

#include <QComboBox>
#include <QFileInfo>

#include <TableDb.h>

int CurrentCompanyId = 0;
QString CurrentUserId;
TGlobal* Global = nullptr;

namespace {
const QString kApplication = QStringLiteral("APPLICATION");
const QString kDefaults = QStringLiteral("Defaults");
const QString kSettings = QStringLiteral("Settings");
const QString kDataServer = QStringLiteral("DataServer");

// GetIniFile creates the store on its first call and returns that same instance afterwards, so the
// name passed here only counts on the first call.
TLumIniFile* ini() { return TLumIniFile::GetIniFile(QStringLiteral("TNOXA")); }

int readInt(const QString& section, const QString& key, int def)
{
    // ReadValue gives back def when the key is missing or does not parse, and parseInteger accepts
    // only 32-bit values, so the narrowing cast keeps the number whole.
    return static_cast<int>(ini()->ReadValue(key, vkInteger, def, section).toLongLong());
}
void writeInt(const QString& section, const QString& key, int value) { ini()->WriteValue(key, value, section, vkInteger); }
bool readBool(const QString& section, const QString& key, bool def)
{
    // Booleans are stored as integers: any nonzero number reads as true, while text such as "yes"
    // does not parse and gives def.
    return ini()->ReadValue(key, vkBoolean, def, section).toBool();
}
void writeBool(const QString& section, const QString& key, bool value) { ini()->WriteValue(key, value, section, vkBoolean); }
QString readText(const QString& section, const QString& key, const QString& def = {})
{
    return ini()->ReadValue(key, vkText, def, section).toString();
}
void writeText(const QString& section, const QString& key, const QString& value)
{
    ini()->WriteValue(key, value, section, vkText);
}
} // namespace

int TGlobal::CurrCompany() const { return readInt(kDefaults, QStringLiteral("CurrCompany"), 0); }
void TGlobal::SetCurrCompany(int value) { writeInt(kDefaults, QStringLiteral("CurrCompany"), value); }
QString TGlobal::UserID() const { return readText(kApplication, QStringLiteral("UserID")); }
void TGlobal::SetUserID(const QString& value) { writeText(kApplication, QStringLiteral("UserID"), value); }
QString TGlobal::CMF() const { return readText(kApplication, QStringLiteral("CMF")); }
void TGlobal::SetCMF(const QString& value) { writeText(kApplication, QStringLiteral("CMF"), value); }

QString TGlobal::HelpURL() const
{
    // The default applies only when the key is missing; a key that is present but empty yields an
    // empty address.
    return readText(kApplication, QStringLiteral("HelpURL"), QStringLiteral("https://webhelp.lum.example/TN"));
}
QString TGlobal::SupportURL() const
{
    return readText(kApplication, QStringLiteral("SupportURL"), QStringLiteral("https://support.lum.example/TN"));
}
QString TGlobal::ContactURL() const
{
    return readText(kApplication, QStringLiteral("ContactURL"), QStringLiteral("https://www.lum.example/contactus.asp"));
}

// Trimming makes a value of only spaces count as empty, which keeps the tables as files.
QString TGlobal::DataServer() const { return readText(kDataServer, QStringLiteral("Connection")).trimmed(); }
QString TGlobal::DataServerSchema() const
{
    const QString schema = readText(kDataServer, QStringLiteral("Schema")).trimmed();
    // An empty or blank Schema key falls back to tnoxa.
    return schema.isEmpty() ? QStringLiteral("tnoxa") : schema;
}

void ConnectDataServer()
{
    // Without the folder layout object there is no data folder, and the settings store would throw
    // a logic_error anyway.
    if (!LumApp) return;
    const TGlobal settings;
    const QString server = settings.DataServer();
    // With no connection text nothing changes, and the tables stay as files.
    if (server.isEmpty()) return;
    tabledb::useServer(LumApp->DataDir, server, settings.DataServerSchema());
}

int TGlobal::InquiryPurgeDays() const { return readInt(kSettings, QStringLiteral("InquiryPurgeDays"), 7); }
void TGlobal::SetInquiryPurgeDays(int value) { writeInt(kSettings, QStringLiteral("InquiryPurgeDays"), value); }
bool TGlobal::LargeButtons() const { return readBool(kSettings, QStringLiteral("Large Buttons"), false); }
void TGlobal::SetLargeButtons(bool value) { writeBool(kSettings, QStringLiteral("Large Buttons"), value); }
bool TGlobal::ButtonCaptions() const { return readBool(kSettings, QStringLiteral("Button Captions"), false); }
void TGlobal::SetButtonCaptions(bool value) { writeBool(kSettings, QStringLiteral("Button Captions"), value); }
int TGlobal::MenuLeft() const { return readInt(kSettings, QStringLiteral("Menu Left"), 11); }
void TGlobal::SetMenuLeft(int value) { writeInt(kSettings, QStringLiteral("Menu Left"), value); }
int TGlobal::MenuTop() const { return readInt(kSettings, QStringLiteral("Menu Top"), 2); }
void TGlobal::SetMenuTop(int value) { writeInt(kSettings, QStringLiteral("Menu Top"), value); }
int TGlobal::SpeedButtonsLeft() const { return readInt(kSettings, QStringLiteral("SpeedButtons Left"), 11); }
void TGlobal::SetSpeedButtonsLeft(int value) { writeInt(kSettings, QStringLiteral("SpeedButtons Left"), value); }
int TGlobal::SpeedButtonsTop() const { return readInt(kSettings, QStringLiteral("SpeedButtons Top"), 28); }
void TGlobal::SetSpeedButtonsTop(int value) { writeInt(kSettings, QStringLiteral("SpeedButtons Top"), value); }
int TGlobal::CompanyPanelLeft() const { return readInt(kSettings, QStringLiteral("Company Panel Left"), 94); }
void TGlobal::SetCompanyPanelLeft(int value) { writeInt(kSettings, QStringLiteral("Company Panel Left"), value); }
// The key has no word for the top edge.
int TGlobal::CompanyPanelTop() const { return readInt(kSettings, QStringLiteral("Company Panel"), 28); }
void TGlobal::SetCompanyPanelTop(int value) { writeInt(kSettings, QStringLiteral("Company Panel"), value); }
QString TGlobal::PdfFolder() const { return readText(kSettings, QStringLiteral("PDF Folder")); }
void TGlobal::SetPdfFolder(const QString& value) { writeText(kSettings, QStringLiteral("PDF Folder"), value); }
bool TGlobal::DLNInquiries() const { return readBool(kSettings, QStringLiteral("Driver License Inquiries"), false); }

QString TGlobal::ReleaseText() const { return ResString(rsRelease, 16); }
QString TGlobal::VersionNumber() const { return ReleaseText().mid(8, 7); }
QString TGlobal::AccessString() const { return ResString(rsAccessString, 16); }
QString TGlobal::MessageVersion() const { return ResString(rsMessageVersion, 27); }
QString TGlobal::BuildText() const { return ResString(rsBuild, 16); }

QStringList TGlobal::ComboItems(const QString& listFile, const QString& section)
{
    // Checked first because TIniReader treats a missing file as merely not loaded, which would
    // give an empty list instead of an error.
    if (!QFileInfo(listFile).isFile())
        throw EIniLoadError((QStringLiteral("File not found: ") + listFile).toStdString());
    const TIniReader list(listFile);
    QStringList items;
    // Keys are counted from Item1 with no upper bound; the first missing or empty value ends the
    // list, so Item1 and Item3 without Item2 give one item.
    for (int n = 1;; ++n) {
        const QString value = list.readString(section, QStringLiteral("Item%1").arg(n));
        if (value.isEmpty()) break;
        // Only the first comma splits: "A1,Red, dark" gives code A1 and description "Red, dark",
        // stored as "Red, dark<TAB>A1"; a value without a comma becomes a description with an
        // empty code.
        const int comma = value.indexOf(QLatin1Char(','));
        const QString code = comma < 0 ? QString() : value.left(comma);
        const QString description = comma < 0 ? value : value.mid(comma + 1);
        items << description + QLatin1Char('\t') + code;
    }
    return items;
}

bool TGlobal::LoadComboItems(const QString& listFile, const QString& section, QComboBox* combo) const
{
    // The null check runs before the file is read, so a missing control is reported even when the
    // list file is missing too.
    if (!combo) throw EIniLoadError("Control not assigned.");
    for (const QString& item : ComboItems(listFile, section))
        combo->addItem(item.section(QLatin1Char('\t'), 0, 0), item.section(QLatin1Char('\t'), 1));
    return false;
}

void TGlobal::GetLumCodes(QStringList& list) const
{
    // Cleared up front, so the caller gets an empty list rather than stale entries when the data
    // module or the layout object is absent.
    list.clear();
    if (!dmLumMain || !LumApp) return;
    TLumQuery& q = dmLumMain->sqLumCode;
    try {
        // Closing first resets a query the module may have left open before its folder, SQL and
        // parameters are replaced.
        q.close();
        q.folder = LumApp->DataDir;
        q.sql = QStringLiteral("select LumCode from LumCodes.db");
        q.params.clear();
        q.open();
        const int col = q.columnIndex(QStringLiteral("LumCode"));
        for (int row = 0; row < q.rowCount(); ++row) {
            try {
                // A row whose value cannot be read is reported in a message box and skipped, and
                // the loop goes on with the next row.
                list << q.value(row, col).toString();
            } catch (const std::exception& e) {
                MsgOk(QString::fromUtf8(e.what()), lum::MsgType::Error, 0);
            }
        }
    } catch (const std::exception&) {
        // the list keeps what it had gathered
    }
    // Runs on both the normal and the failing path, since the outer catch swallows the error; the
    // list keeps the codes read so far.
    q.close();
}
