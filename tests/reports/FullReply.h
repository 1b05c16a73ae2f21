/*
 * Builds one map from inquiry field name to text that a test or benchmark writes into an inquiry
 * row. The fixed entries cover the request, vehicle, owner and lien fields. A loop then adds the
 * ten condition lines and ten message lines, so those repeating fields are full as well.
 * DMVErrorMessage is present with an empty value, so a caller that writes every entry also sets it
 * empty.
 */
#pragma once
// The fields of an inquiry row with a reply that fills every band of the
// vehicle report (tests and the benchmark).
#include <QMap>
#include <QString>

// A reply that fills every band of the vehicle report.
inline QMap<QString, QString> FullVehicleReply()
{
    // QMap keeps its keys sorted, so a caller that iterates the result visits the fields in name
    // order, not in the order written here.
    QMap<QString, QString> r = {
        {"S3ReportTitle", "Tennessee VIN Inquiry for SMOKY MOUNTAIN MOTORS"},
        {"S3ReferenceNumber", "C100"},
        {"S3RequestDate", "03/14/26"},
        {"S3RequestTime", "10:42 AM"},
        {"S3Request", "1ZKA6U5WXBE929328"},
        {"S4TitleNumber", "TN7736120045"},
        {"S4DateTitleEstablished", "06/02/2021"},
        {"S4VehicleDoorsSeats", "4/5"},
        {"S4LicenseNumber", "PKN9324"},
        {"S4ExpirationDate", "05/31/2026"},
        {"S4VIN", "1ZKA6U5WXBE929328"},
        {"S4VehicleModelYear", "2011"},
        {"S4SafetyInspectCode", "D0081234"},
        {"S4MotorPower", "G"},
        {"S4VehicleMakeBodyStyle", "ZEPH/ARLO/4D SEDAN"},
        {"S4VehicleColor", "BLU"},
        {"S4OdometerLastRenual", "087412"},
        {"S4DealerNumber", "ACTUAL"},
        {"S6Amount1stLien", "GA"},
        {"S6Amount2ndLien", "KY"},
        {"S5OwnerNameAndDL", "HALVERSON, MAREN J"},
        {"S5CoOwnerNameAndDL", "HALVERSON, TOBIAS"},
        {"S5OwnerStreet1", "418 CEDAR BLUFF RD"},
        {"S5OwnerCityStateZip", "KNOXVILLE TN 37923"},
        {"S4CityCounty", "KNOX"},
        {"S5OwnerAdditionLine", "TOD: HALVERSON, EMMA"},
        {"S5OwnershipRights", "JOINT WROS"},
        {"S6CodeName1stLienholder", "VOLUNTEER STATE CREDIT UNION"},
        {"S62ndline1stLienholder", "PO BOX 2210"},
        {"S63rdline1stLienholder", "NASHVILLE TN 37202"},
        {"S6Date1stLien", "06/02/2021"},
        {"S6CodeName2ndLienholder", "RIVERGATE AUTO FINANCE"},
        {"S62ndLine2ndlienholder", "12 MAIN ST"},
        {"S63rdline2ndlienholder", "MEMPHIS TN 38103"},
        {"S6Date2ndLien", "01/15/2023"},
        {"S61stLine3rdLienholder", "THIRD LIEN HOLDER LLC"},
        {"S62ndLine3rdlienholder", "400 ELM AVE"},
        {"S63rdLine3rdLienholder", "CLARKSVILLE TN 37040"},
        {"S6Date3rdLien", "02/01/2024"},
        {"S61stLine4thLienholder", "FOURTH CAPITAL"},
        {"S62ndLine4thLienholder", "9 OAK CT"},
        {"S63rdline4thLienholder", "JACKSON TN 38301"},
        {"S6Date4thLien", "03/01/2025"},
        {"DMVErrorMessage", ""},
    };
    for (int i = 1; i <= 10; ++i) {
        r.insert(QStringLiteral("S7DescCondition%1").arg(i), QStringLiteral("CONDITION TEXT %1").arg(i));
        r.insert(QStringLiteral("S8Message%1").arg(i), QStringLiteral("HOST MESSAGE LINE %1").arg(i));
    }
    return r;
}
