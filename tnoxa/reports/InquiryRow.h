#pragma once
// The values of one inquiry row as the reports print them: every field of
// the row as text, looked up by name without regard to case.
#include <QHash>
#include <QString>

namespace tabledb {
class Table;
}

class TInquiryRow {
public:
    TInquiryRow() = default;
    // The current row of an open view.
    explicit TInquiryRow(tabledb::Table& view);

    // The field's text; empty for a field the row does not have.
    QString operator[](const QString& field) const;
    void set(const QString& field, const QString& value);
    bool isEmpty() const { return m_values.isEmpty(); }

    // The fields of the inquiry table's primary key, joined.
    QString key() const;

private:
    QHash<QString, QString> m_values; // lower-case field name -> text
};
