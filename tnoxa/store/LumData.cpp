/*
 * Defines the TN inquiry store: SQL that creates the inquiry and codes tables with their indexes,
 * and TdmTNLumData, which points tabledb::Table views at the data folder and the shipped tables
 * folder. The three inquiry views and the codes view are filtered to StateCode "TN", so they see
 * and change only that state's rows. The main inquiry view also carries the calculated InqIDData
 * column. EnsureInquiryTables creates missing tables and adds the clerk index to older inquiry
 * tables; RemoveOldInquiries deletes inquiry rows older than the purge age inside one transaction.
 */
#include "LumData.h"

#include <Clock.h>
#include <EnsureTables.h>
#include <CAppl.h>
#include <TN_GLob.h>

#include <QDir>

using tabledb::FilterLine;
using tabledb::Table;

namespace {

// The list ends with ", " so it can sit directly before the PRIMARY KEY clause in InquiryTableSql.
const char* const kInquiryColumns =
    "CompanyCode CHAR(8), StateCode CHAR(2), UserID CHAR(8), InqID CHAR(30), ControlNbr CHAR(25), "
    "MachineCode CHAR(10), DisplayType CHAR(8), InqRecordSelected BOOLEAN, PrintInqResponse BOOLEAN, "
    "TransferInqToReg BOOLEAN, InqRecordTransmitOK BOOLEAN, InqRecordCreateDate DATE, "
    "InqRecordPrinted CHAR(3), InqRecordPrintedDate DATE, DMVErrorMessage CHAR(200), "
    "RegControlNumber CHAR(10), S2ReasonCode CHAR(2), S2PlateNumber CHAR(10), "
    "S2TitleNumber CHAR(12), S2VehicleMake CHAR(20), S2VIN CHAR(22), S2Name CHAR(45), "
    "S2DLNumber CHAR(12), S2PlatetypeColor CHAR(5), S3ReferenceNumber CHAR(25), S3Request CHAR(30), "
    "S3RequestBy CHAR(8), S3RequestDate CHAR(10), S3RequestTime CHAR(10), S3ReportTitle CHAR(100), "
    "S4TitleNumber CHAR(18), S4DateTitleEstablished CHAR(10), S4DateStatusChange CHAR(10), "
    "S4LicenseNumber CHAR(15), S4LastIssueRenTranDate CHAR(10), S4RegFeeChange CHAR(10), "
    "S4DealerNumber CHAR(50), S4SellingPrice CHAR(10), S4SaleTax CHAR(10), S4Odometer CHAR(10), "
    "S4OdometerLastRenual CHAR(10), S4OdometerPreviousRenual CHAR(10), S4VehicleModelYear CHAR(4), "
    "S4VehicleMakeBodyStyle CHAR(35), S4VIN CHAR(22), S4EmptyGrossWeight CHAR(36), "
    "S4CityCounty CHAR(20), S4MotorPower CHAR(5), S4ExpirationDate CHAR(10), "
    "S4VehicleColor CHAR(20), S4VehicleDoorsSeats CHAR(10), S4EngineCylinders CHAR(5), "
    "S4SafetyInspectDate CHAR(10), S4SafetyInspectCode CHAR(20), S4EmisInspectionDate CHAR(10), "
    "S4EmisInspectionStatus CHAR(30), S5FirstOwnerDOB CHAR(12), S5SecondOwnerDOB CHAR(12), "
    "S5FirstOwnerType CHAR(3), S5SecondOwnerType CHAR(3), S5OwnerNameAndDL CHAR(60), "
    "S5OwnerStreet1 CHAR(50), S5OwnerStreet2 CHAR(50), S5OwnerCityStateZip CHAR(50), "
    "S5OwnerAdditionLine CHAR(50), S5OwnershipRights CHAR(25), S5CoOwnerNameAndDL CHAR(60), "
    "S5ResidStreet1 CHAR(50), S5ResidStreet2 CHAR(50), S5ResidCityStateZip CHAR(50), "
    "S6Date1stLien CHAR(10), S6CodeName1stLienholder CHAR(60), S62ndline1stLienholder CHAR(50), "
    "S63rdline1stLienholder CHAR(60), S6Date2ndLien CHAR(10), S6CodeName2ndLienholder CHAR(60), "
    "S62ndLine2ndlienholder CHAR(50), S63rdline2ndlienholder CHAR(50), S6Date3rdLien CHAR(10), "
    "S61stLine3rdLienholder CHAR(60), S62ndLine3rdlienholder CHAR(50), "
    "S63rdLine3rdLienholder CHAR(50), S6Status1stLienholder CHAR(20), "
    "S6Status2ndLienholder CHAR(20), S6Status3rdLienholder CHAR(20), S6LesseName CHAR(60), "
    "S6LesseAddress CHAR(50), S6LesseCity CHAR(50), S6LesseCounty CHAR(50), "
    "S6LesseMailCode CHAR(10), S6LesseNameType CHAR(5), S6Date4thLien CHAR(10), "
    "S61stLine4thLienholder CHAR(35), S62ndLine4thLienholder CHAR(25), "
    "S63rdline4thLienholder CHAR(35), S6Status4thLienHolder CHAR(25), S6Amount1stLien CHAR(10), "
    "S6Amount2ndLien CHAR(10), S6Amount3rdLien CHAR(10), S6Amount4thLien CHAR(10), "
    "S6AdditionalLiens CHAR(5), S6InsuranceCompanyCode CHAR(10), S6InsuranceCompanyName CHAR(35), "
    "S6InsurancePolicyNumber CHAR(25), S6InsuranceStatus CHAR(25), S7DescCondition1 CHAR(40), "
    "S7DescCondition2 CHAR(40), S7DescCondition3 CHAR(40), S7DescCondition4 CHAR(40), "
    "S7DescCondition5 CHAR(40), S7DescCondition6 CHAR(40), S7DescCondition7 CHAR(40), "
    "S7DescCondition8 CHAR(40), S7DescCondition9 CHAR(40), S7DescCondition10 CHAR(40), "
    "S8Message1 CHAR(90), S8Message2 CHAR(90), S8Message3 CHAR(90), S8Message4 CHAR(90), "
    "S8Message5 CHAR(90), S8Message6 CHAR(90), S8Message7 CHAR(90), S8Message8 CHAR(90), "
    "S8Message9 CHAR(90), S8Message10 CHAR(90), ";

const QString kTN = QStringLiteral("TN");

// Every view given this filter sees only rows whose StateCode is "TN"; rows of other states in the
// same files are neither shown nor touched, by RemoveOldInquiries included.
std::vector<FilterLine> stateFilter() { return {{QStringLiteral("StateCode"), kTN}}; }

// The list window and its print walks choose rows by user and workstation
// (and printed or not) across every company: without this index each of
// them reads the whole table.
tabledb::IndexDef clerkIndex()
{
    // Built by a function so the CREATE statement for new tables and createIndexIfMissing for
    // older ones use the same name and columns.
    tabledb::IndexDef index;
    index.name = QStringLiteral("ByUserAndMachine");
    index.fields = {QStringLiteral("UserID"), QStringLiteral("MachineCode"), QStringLiteral("InqRecordPrinted")};
    return index;
}

} // namespace

QStringList InquiryTableSql()
{
    // The primary key spans six columns, so one inquiry id may appear once for each combination of
    // company, state, user, control number and machine.
    return {
        QStringLiteral("CREATE TABLE \"LumInquiry.DB\" (%1PRIMARY KEY (CompanyCode, StateCode, UserID, InqID, "
                       "ControlNbr, MachineCode))")
            .arg(QLatin1StringView(kInquiryColumns)),
        QStringLiteral("CREATE INDEX ByReason ON \"LumInquiry.DB\" (S2ReasonCode)"),
        QStringLiteral("CREATE INDEX ByCompanyAndControlNbr ON \"LumInquiry.DB\" (CompanyCode, ControlNbr)"),
        QStringLiteral("CREATE INDEX ByCompany ON \"LumInquiry.DB\" (CompanyCode)"),
        QStringLiteral("CREATE INDEX ByInquiry ON \"LumInquiry.DB\" (CompanyCode, UserID, InqID)"),
        QStringLiteral("CREATE INDEX ByControl ON \"LumInquiry.DB\" (CompanyCode, UserID, ControlNbr)"),
        QStringLiteral("CREATE INDEX %1 ON \"LumInquiry.DB\" (%2)")
            .arg(clerkIndex().name, clerkIndex().fields.join(QStringLiteral(", "))),
    };
}

QStringList CodesTableSql()
{
    // Keyed by company and state, so a company holds at most one code row per state.
    return {QStringLiteral("CREATE TABLE \"LumCodes.DB\" (CompanyID INTEGER, StateCode CHAR(2), LumCode CHAR(8), "
                           "DMVCode CHAR(9), PRIMARY KEY (CompanyID, StateCode))")};
}

TdmTNLumData::TdmTNLumData()
    : TdmTNLumData(LumApp ? LumApp->DataDir : QString(), LumApp ? LumApp->TblsDir : QString())
{
}

// The data folder is kept for EnsureInquiryTables.
TdmTNLumData::TdmTNLumData(const QString& dataDir, const QString& tblsDir) : m_dataDir(dataDir), m_tblsDir(tblsDir)
{
    // All three inquiry views read the same file under the same state filter; they differ only in
    // the index and the extra field set below.
    for (Table* view : {&LumInquiryTbl, &LumInquiryFindTbl, &LumInquiryInputTbl}) {
        view->setFolder(dataDir);
        view->setTableName(QString::fromLatin1(kInquiryTable));
        view->setFilters(stateFilter());
    }
    LumInquiryFindTbl.setIndexName(QString()); // primary key order
    tabledb::FieldDef inquiry;
    inquiry.name = QStringLiteral("InqIDData");
    // 31 matches the longest text InqIDData(QString) can return.
    inquiry.size = 31;
    // Only LumInquiryTbl gets this field; the find and input views have no InqIDData column. Its
    // value is worked out per row from InqID.
    LumInquiryTbl.addCalculatedField(inquiry, [](Table& row) {
        return QVariant(InqIDData(row.fieldByName(QStringLiteral("InqID")).asString()));
    });

    LumCompanyTbl.setFolder(dataDir);
    LumCompanyTbl.setTableName(QString::fromLatin1(kCompanyTable));
    LumCompanyTbl.setFieldNames(CompanyFields());
    LumCodesTbl.setFolder(dataDir);
    LumCodesTbl.setTableName(QString::fromLatin1(kCodesTable));
    LumCodesTbl.setFilters(stateFilter());

    // These two tables come from the tables folder, not the data folder, and are marked immutable.
    LumTagClassTbl.setFolder(tblsDir);
    LumTagClassTbl.setTableName(QString::fromLatin1(kTagClassTable));
    LumTagClassTbl.setImmutable(true); // shipped, read-only: nothing is written beside it
    LumDLNStatusTbl.setFolder(tblsDir);
    LumDLNStatusTbl.setTableName(QString::fromLatin1(kDLStatusTable));
    LumDLNStatusTbl.setImmutable(true);
}

TdmTNLumData::~TdmTNLumData() = default;

bool TdmTNLumData::EnsureInquiryTables()
{
    // A single folder level; a folder that cannot be made shows up as the
    // table engine's error below.
    QDir().mkdir(m_dataDir);
    // EnsureTables returns the names of the tables it created; a table that already existed is not
    // in the list.
    const QStringList created = EnsureTables(
        m_dataDir, {{QString::fromLatin1(kInquiryTable), InquiryTableSql()},
                    {QString::fromLatin1(kCodesTable), CodesTableSql()}});
    const bool createdInquiry = created.contains(QString::fromLatin1(kInquiryTable));
    if (!createdInquiry) {
        // Tables of earlier versions lack the clerk's index. It only speeds
        // the list up: a table that cannot take it just now (busy, read-only)
        // works on without it, and anything worse shows when it is opened.
        try {
            // Only a DatabaseError is swallowed; any other exception still reaches the caller.
            tabledb::createIndexIfMissing(m_dataDir, QString::fromLatin1(kInquiryTable), clerkIndex());
        } catch (const tabledb::DatabaseError&) {
        }
    }
    // True only when the inquiry table was created by this call.
    return createdInquiry;
}

// Takes the purge days from the global settings; the overload below turns a value of zero or less
// into 7.
void TdmTNLumData::RemoveOldInquiries() { RemoveOldInquiries(TGlobal().InquiryPurgeDays()); }

void TdmTNLumData::RemoveOldInquiries(int purgeDays)
{
    const int days = purgeDays <= 0 ? 7 : purgeDays;
    // Calendar days, not moments: a row goes as soon as its save day lies
    // `days` or more days before today (a day whose midnight a change of
    // clocks skips is a day like any other).
    const QDate firstKept = lum::today().addDays(-days + 1);

    Table& view = LumInquiryTbl;
    // The field's position is looked up once so that each row is read by index.
    const int created = view.fieldByName(QStringLiteral("InqRecordCreateDate")).index();
    tabledb::Transaction tx(view.folder(), view.tableName());
    try {
        // The walk covers only the TN rows of the filtered view, from its first row.
        view.first();
        while (!view.eof()) {
            const QDate day = view.field(created).asDate();
            // A row without a valid save date is deleted as well.
            if (day.isValid() && day >= firstKept) view.next();
            else view.deleteRecord();
        }
        // Committed only after every row has been visited.
        tx.commit();
    } catch (...) {
        // The view is refreshed before the error goes on to the caller.
        view.refresh();
        throw;
    }
}

// Drops the first four characters and keeps at most 31: "ABCDrest" gives "rest", and an id of four
// characters or fewer gives an empty string.
QString TdmTNLumData::InqIDData(const QString& inqId) { return inqId.mid(4).left(31); }

// Reads the calculated field of LumInquiryTbl's current row.
QString TdmTNLumData::InqIDData() { return LumInquiryTbl.fieldByName(QStringLiteral("InqIDData")).asString(); }

const std::vector<TGridColumn>& TdmTNLumData::LumInquiryColumns()
{
    // InqIDData is the calculated field, so these columns fit only LumInquiryTbl, the one view
    // that has it.
    static const std::vector<TGridColumn> columns = {
        {QStringLiteral("ControlNbr"), QStringLiteral("Control"), 10},
        {QStringLiteral("InqIDData"), QStringLiteral("Inquiry"), 36},
        {QStringLiteral("DisplayType"), QStringLiteral("Type"), 12},
        {QStringLiteral("UserID"), QStringLiteral("User ID"), 8},
        {QStringLiteral("InqRecordPrinted"), QStringLiteral("Record Printed  "), 13},
    };
    return columns;
}

const QStringList& TdmTNLumData::CompanyFields()
{
    // Built once and handed to LumCompanyTbl.setFieldNames in the constructor.
    static const QStringList fields = {
        QStringLiteral("CompanyId"), QStringLiteral("Version"),        QStringLiteral("Type"),
        QStringLiteral("Name1"),     QStringLiteral("Name2"),          QStringLiteral("Address1"),
        QStringLiteral("Address2"),  QStringLiteral("City"),           QStringLiteral("County"),
        QStringLiteral("State"),     QStringLiteral("Zip"),            QStringLiteral("Contact"),
        QStringLiteral("Phone"),     QStringLiteral("PhoneFax"),       QStringLiteral("UseAutoControl"),
        QStringLiteral("Control"),
    };
    return fields;
}
