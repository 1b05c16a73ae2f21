/*
 * Copies each field of a view's current row, as text, into a hash keyed by the lower-cased name,
 * so lookups and updates ignore case.
 */
#include "InquiryRow.h"

#include <TableDb.h>

TInquiryRow::TInquiryRow(tabledb::Table& view)
{
    const int count = view.fieldCount();
    m_values.reserve(count);
    for (int i = 0; i < count; ++i) {
        tabledb::Field f = view.field(i);
        m_values.insert(f.name().toLower(), f.asString());
    }
}

QString TInquiryRow::operator[](const QString& field) const { return m_values.value(field.toLower()); }

void TInquiryRow::set(const QString& field, const QString& value) { m_values.insert(field.toLower(), value); }

QString TInquiryRow::key() const
{
    QString k;
    // Each value is followed by U+001F, so the fields "A","BC" and "AB","C" give different keys.
    for (const char* f : {"CompanyCode", "StateCode", "UserID", "InqID", "ControlNbr", "MachineCode"})
        k += (*this)[QString::fromLatin1(f)] + QChar(0x1f);
    return k;
}
