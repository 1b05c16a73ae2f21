#pragma once
// The message layout engine: turns table rows into a host request record and
// spreads a host reply record back over table rows. What goes where is given
// by the layout tables below, never by the engine itself.
#include "_Cparse.h"

#include <TableDb.h>

#include <QByteArray>

#include <cstdint>
#include <span>

// One position of a host record and the field it belongs to.
struct TLayoutItem {
    std::uint8_t Group; // 1 and up
    std::uint8_t Item;  // 1 and up within the group
    char Kind;          // 'H': field of the header row; 'D': field of the data row
    const char* FieldName; // at most 25 characters; matched without regard to case
};

using TLayout = std::span<const TLayoutItem>;

// Layout selectors of the callers.
constexpr std::uint8_t LayoutReplyHeader = 0; // parsing: the reply header
constexpr std::uint8_t LayoutInquiry = 5;     // formatting: the inquiry request; parsing: the inquiry reply

// The three layout tables, each ascending by group and item.
TLayout ReplyHeaderLayout();    // 17 items, group 1, all of the header row
TLayout InquiryRequestLayout(); // 22 items
TLayout InquiryReplyLayout();   // 117 items

// The layout a selector uses for formatting or for parsing; empty when the
// selector has none for that direction.
TLayout FormatLayout(std::uint8_t selector);
TLayout ParseLayout(std::uint8_t selector);

// The text sent for the current value of a field (see FormatValueText). Read
// errors of the table engine reach the caller.
QByteArray FormatFieldValue(const TParse& parser, tabledb::Field field);

// Stores a received value into a field of a row in edit or insert state. An
// empty value clears the field. Returns false when the value does not
// convert to the field's type; the field then keeps its content and `value`
// holds the text as prepared so far.
bool StoreFieldValue(const TParse& parser, tabledb::Field field, QByteArray& value);

// Writes the request record of the selector's formatting layout into the
// buffer from its start and sets the length ('%' included). A field that
// cannot be read, or whose text no longer fits into the buffer, is reported
// with "Outgoing parsing error ..." and sent empty. A selector without a
// formatting layout leaves buffer, length and rows untouched.
void FormatHostMessage(const TParse& parser, std::uint8_t selector, tabledb::Table* headerRow,
                       tabledb::Table* dataRow, HostBuffer& buffer, std::uint16_t& length);

// Spreads the first `length` bytes of the buffer (at most the buffer's size)
// over the named fields of the header row (items of kind 'H') and the data
// row (kind 'D'), both in edit or insert state. Items the record does not
// hold clear their fields. A field that is not found or a value that does not
// convert is reported with "Incoming parsing error ..." and keeps its content.
// A selector without a parsing layout leaves buffer and rows untouched.
void ParseHostMessage(const TParse& parser, std::uint8_t selector, tabledb::Table* headerRow,
                      tabledb::Table* dataRow, const HostBuffer& buffer, std::uint16_t length);

// Why a received record is not a reply to the inquiry it is taken for.
enum class ReplyFault {
    None,         // a reply to that inquiry
    Incomplete,   // no '%' at its end: cut short
    NotLaidOut,   // control bytes, a '%' before its end, more groups or items than a reply has
    OtherRequest, // group 3 does not carry the inquiry's control number and request back
    Unreadable,   // a value does not convert to the type of its field (a date that is none)
};

// The shape of a reply record alone (the first `length` bytes): it holds no
// control bytes (zero bytes count as blanks), no more groups, nor items in a
// group, than the reply layouts give, and ends with its only '%'.
ReplyFault CheckReplyShape(const char* record, int length);

// A received record against the inquiry of the data row: its shape; group
// 3, which carries the request's control number and request back as the
// row's fields format them (blanks at the ends and letter case aside); and
// every value that the reply header and inquiry reply layouts put into a
// field of the header or data row that is not text, which must convert to
// that field's type. A record that passes parses over the rows without an
// error; one that fails is not to be parsed over them.
ReplyFault CheckInquiryReply(const TParse& parser, tabledb::Table* headerRow, tabledb::Table* dataRow,
                             const HostBuffer& buffer, std::uint16_t length);

// What the clerk is told of a fault, as the end of a sentence ("the record
// is cut short").
QString ReplyFaultText(ReplyFault fault);
