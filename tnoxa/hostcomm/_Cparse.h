#pragma once
// The parse object of a host exchange and the conversions between table
// values and the text of a host record.
//
// A host record is a run of 8-bit characters: '^' ends a group, '$' ends an
// item within a group, '%' ends the record. Values are plain Latin-1 text;
// dates and amounts travel as digit strings.
#include <TableDb.h>

#include <QByteArray>
#include <QByteArrayView>
#include <QVariant>

#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

// The buffer of one host exchange: the request goes out in it and the reply
// comes back in it.
constexpr int HostBufferSize = 4096;
using HostBuffer = std::array<char, HostBufferSize>;

constexpr char HostGroupEnd = '^';
constexpr char HostItemEnd = '$';
constexpr char HostRecordEnd = '%';

// The engine object of one transmission.
class TParse {
public:
    // 'L' makes dates eight digits (mmddyyyy) when formatting; any other
    // value makes them six (mmddyy).
    char DateStyle = '\0';

    // Field positions resolved by name, remembered per row and layout so that
    // a transmission looks every name up once. A row that was reopened on
    // other fields or another table is looked up again.
    struct FieldMap {
        const void* defs = nullptr;
        size_t count = 0;
        QString folder;
        QString table;
        std::vector<int> index; // per layout item; -1: the row has no such field
    };
    FieldMap& fieldCache(const void* row, const void* layout) const;

private:
    struct Key {
        const void* row;
        const void* layout;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const noexcept
        {
            return std::hash<const void*>()(k.row) * 31 + std::hash<const void*>()(k.layout);
        }
    };
    mutable std::unordered_map<Key, FieldMap, KeyHash> m_fields;
};

// ---------------------------------------------------------------------------
// Finding items in a received record

// Start and end (exclusive) of one item's value in the record; empty when the
// record does not hold the item.
struct ItemSpan {
    int start = 0;
    int end = 0;
    bool empty() const { return end <= start; }
};

// Finds group `group`, item `item` in the first `length` bytes of the record
// by scanning it from the start. The last byte of the length (the record's
// '%') is never part of a value.
ItemSpan FindItemSpan(const char* record, int length, int group, int item);

// One pass over the record for a list of positions sorted ascending by group
// and item: spans[k] receives the value of positions[k]. Gives the same
// values as FindItemSpan for each position.
struct ItemPos {
    int group;
    int item;
};
void FindItemSpans(const char* record, int length, const ItemPos* positions, int count, ItemSpan* spans);

// ---------------------------------------------------------------------------
// Value conversions, independent of any table

// The text sent for a field value. `sendAsStored` keeps text in its own
// letter case (the field LumRef); every other text goes out in upper case.
// Dates follow `dateStyle`, times go as hh:mm:ss; amounts are sent without
// their decimal point; a non-text value that reads as the integer 0 is sent
// empty. Memo and binary values are sent empty.
QByteArray FormatValueText(tabledb::FieldType type, const QVariant& value, bool sendAsStored, char dateStyle);

// What a received value does to its field.
enum class IncomingAction {
    Clear, // empty value: the field becomes null
    Set,   // store `value`
    Skip,  // a field type that takes nothing from the host
    Fail,  // the value does not convert to the field's type
};
struct IncomingValue {
    IncomingAction action = IncomingAction::Skip;
    QVariant value;
};

// Converts a received value for a field of the given type and width. `text`
// is the value as received; on return it holds the value as prepared for
// conversion (dates and amounts are rewritten on the way), which is what the
// parsing error message shows.
IncomingValue ConvertIncomingValue(tabledb::FieldType type, int width, QByteArray& text);

// Upper case for the 26 ASCII letters only; every other byte is kept.
QByteArray AsciiUpper(QByteArray text);
