#pragma once
// The host record text: groups ended by '^', items by '$', the record by '%'.
// The host reads requests and writes replies in this form.
#include <QByteArray>
#include <QList>
#include <QString>

namespace hostsim {

// A record taken apart into groups and items (both numbered from 1).
class RecordText {
public:
    // Reads up to the first '%' (or the end of the bytes). A record without
    // its '%' is still read; complete() tells whether it had one.
    static RecordText parse(const QByteArray& bytes);

    QByteArray item(int group, int item) const;
    int groupCount() const { return int(m_groups.size()); }
    int itemCount(int group) const;
    bool complete() const { return m_complete; }

private:
    QList<QList<QByteArray>> m_groups;
    bool m_complete = false;
};

// Builds a record the way the host writes it: empty items at the end of a
// group and empty groups at the end of the record are left out, and the
// record ends with '%'. Values never carry the three separators: they are
// taken out when a value is set.
class RecordBuilder {
public:
    void set(int group, int item, const QByteArray& value);
    void set(int group, int item, const QString& value) { set(group, item, value.toLatin1()); }
    // Sets an item of the reply layout by its field name (case-insensitive);
    // false when no item has that name.
    bool setField(const QString& fieldName, const QString& value);
    QByteArray build() const;

private:
    QList<QList<QByteArray>> m_groups;
};

// The reply layout: the field names of groups 1 to 8, item 1 first, with
// the width each value may take. Group 1 is the reply header (17 items).
struct ReplyItem {
    int group;
    int item;
    const char* field;
    int width;
};
const QList<ReplyItem>& replyLayout();
// The item of a field name, or nullptr.
const ReplyItem* findReplyItem(const QString& fieldName);

} // namespace hostsim
