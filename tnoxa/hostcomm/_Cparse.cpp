/*
 * Locates item values in a received host record and converts values between table fields and
 * record text. FindItemSpan scans from the start for one position, while FindItemSpans serves a
 * sorted list of positions in a single pass. Outgoing values go through FormatValueText, which
 * sends zeros empty and drops the amount's decimal point. Incoming text goes through
 * ConvertIncomingValue, which rewrites dates, times and amounts into the form its readers accept
 * and tells the caller whether to set, clear, skip or fail the field.
 */
#include "_Cparse.h"

#include <QDate>
#include <QTime>

#include <cmath>
#include <limits>

using tabledb::FieldType;

TParse::FieldMap& TParse::fieldCache(const void* row, const void* layout) const
{
    // A (row, layout) pair not seen before is inserted with a default FieldMap (null defs, no
    // index); the returned reference stays valid as other pairs are added, since unordered_map
    // never moves its elements.
    return m_fields[Key{row, layout}];
}

// ---------------------------------------------------------------------------
// Finding items

ItemSpan FindItemSpan(const char* record, int length, int group, int item)
{
    // g and i count the current group and item from 1; s is where the current value starts.
    int g = 1, i = 1, s = 0;
    for (int pos = 0; pos < length; ++pos) {
        const char c = record[pos];
        if (c == HostGroupEnd) {
            // For "A$B^C%" (length 6), group 1 item 2: the '$' at 1 sets s to 2 and i to 2, and
            // the '^' at 3 returns {2, 3}, the value "B".
            if (g == group && i == item) return {s, pos};
            s = pos + 1;
            ++g;
            i = 1;
            if (g > group) break; // the scan has passed the position
        } else if (c == HostItemEnd) {
            if (g == group && i == item) return {s, pos};
            s = pos + 1;
            ++i;
        } else if (pos == length - 1 && g == group && i == item) {
            return {s, pos};
        }
    }
    return {};
}

void FindItemSpans(const char* record, int length, const ItemPos* positions, int count, ItemSpan* spans)
{
    // Every span starts empty so that positions the record lacks stay empty.
    for (int k = 0; k < count; ++k) spans[k] = {};
    if (count == 0 || length <= 0) return;

    // The scan's (group, item) only ever grows, as do the positions asked
    // for, so both are walked side by side.
    int k = 0;
    // The first loop skips positions the scan passed without reaching, such as an item beyond its
    // group's last; the second fills every equal entry, so duplicate positions all receive the
    // span.
    auto deliver = [&](int g, int i, int start, int end) {
        while (k < count && (positions[k].group < g || (positions[k].group == g && positions[k].item < i))) ++k;
        while (k < count && positions[k].group == g && positions[k].item == i) spans[k++] = {start, end};
    };
    // Once the scan leaves the last group asked for, no remaining position can match.
    const int lastGroup = positions[count - 1].group;
    int g = 1, i = 1, s = 0;
    while (k < count) {
        int pos = s;
        while (pos < length && record[pos] != HostGroupEnd && record[pos] != HostItemEnd) ++pos;
        if (pos >= length) {
            // No separator up to the end: the value runs to the last byte,
            // which (the record's '%') is not part of it.
            if (s < length) deliver(g, i, s, length - 1);
            break;
        }
        deliver(g, i, s, pos);
        s = pos + 1;
        if (record[pos] == HostGroupEnd) {
            ++g;
            i = 1;
            if (g > lastGroup) break;
        } else {
            ++i;
        }
    }
}

// ---------------------------------------------------------------------------
// Outgoing values

QByteArray AsciiUpper(QByteArray text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return text;
}

namespace {

// Fixed notation with two decimals after rounding to seven significant
// digits, the decimal point removed: 12.34 gives 1234, 0.5 gives 050.
QByteArray amountText(double v)
{
    // NaN and infinities are sent empty.
    if (!std::isfinite(v)) return QByteArray();
    // 1234.5678 reads back as 1234.568 after seven digits, formats as "1234.57" and is sent as
    // "123457".
    const double rounded = QByteArray::number(v, 'g', 7).toDouble();
    // A result of -0 becomes 0, giving "000", which FormatValueText then sends empty.
    QByteArray text = QByteArray::number(rounded == 0 ? 0.0 : rounded, 'f', 2);
    text.replace('.', QByteArray());
    return text;
}

bool readsAsZero(const QByteArray& text)
{
    bool ok = false;
    const qlonglong n = text.toLongLong(&ok);
    return ok && n == 0;
}

} // namespace

QByteArray FormatValueText(FieldType type, const QVariant& value, bool sendAsStored, char dateStyle)
{
    if (!value.isValid() || value.isNull()) return QByteArray();
    QByteArray text;
    switch (type) {
    case FieldType::Char: {
        text = value.toString().toLatin1();
        // Text returns before the zero check, so a text "0" is still sent.
        return sendAsStored ? text : AsciiUpper(text);
    }
    case FieldType::Integer:
    case FieldType::SmallInt: text = QByteArray::number(value.toLongLong()); break;
    case FieldType::Money: text = amountText(value.toDouble()); break;
    case FieldType::Date: {
        // A date-time value contributes only its date.
        const QDate d = value.typeId() == QMetaType::QDateTime ? value.toDateTime().date() : value.toDate();
        if (!d.isValid()) return QByteArray();
        // Month and day are two digits each; the six-digit form keeps only the last two digits of
        // the year.
        text = d.toString(dateStyle == 'L' ? QStringLiteral("MMddyyyy") : QStringLiteral("MMddyy")).toLatin1();
        break;
    }
    case FieldType::Time: {
        const QTime t = value.toTime();
        if (!t.isValid()) return QByteArray();
        text = t.toString(QStringLiteral("HH:mm:ss")).toLatin1();
        break;
    }
    case FieldType::Memo:
    case FieldType::Blob: return QByteArray();
    default: text = value.toString().toLatin1(); break;
    }
    // Integer 0 gives "0" and an amount of 0 gives "000", both sent empty; a time never reads as
    // an integer and is kept.
    return readsAsZero(text) ? QByteArray() : text;
}

// ---------------------------------------------------------------------------
// Incoming values

namespace {

bool allDigits(QByteArrayView v)
{
    // Empty input fails, so a missing month, day or year part is rejected.
    if (v.isEmpty()) return false;
    for (char c : v)
        if (c < '0' || c > '9') return false;
    return true;
}

// Reads month/day/year: one or two digits for month and day, two or four for
// the year (two-digit years: 0x is 20xx, anything else 19xx).
QDate readMonthDayYear(const QByteArray& text)
{
    const QList<QByteArray> parts = text.split('/');
    if (parts.size() != 3) return {};
    const QByteArray &m = parts[0], &d = parts[1], &y = parts[2];
    if (!allDigits(m) || m.size() > 2 || !allDigits(d) || d.size() > 2 || !allDigits(y)) return {};
    int year;
    if (y.size() == 4) year = y.toInt();
    else if (y.size() == 2) year = (y[0] == '0' ? 2000 : 1900) + y.toInt();
    else return {};
    // QDate is invalid for month 13 or a day the month lacks, which the caller turns into a
    // failure.
    return QDate(year, m.toInt(), d.toInt());
}

// Reads hours:minutes[:seconds], each of one or two digits.
QTime readTimeOfDay(const QByteArray& text)
{
    const QList<QByteArray> parts = text.split(':');
    if (parts.size() < 2 || parts.size() > 3) return {};
    for (const QByteArray& p : parts)
        if (!allDigits(p) || p.size() > 2) return {};
    // QTime is invalid for hour 24 or minute 60.
    return QTime(parts[0].toInt(), parts[1].toInt(), parts.size() == 3 ? parts[2].toInt() : 0);
}

// Optional sign followed by digits only.
bool readInteger(const QByteArray& text, qint64 lo, qint64 hi, qint64& out)
{
    QByteArrayView v(text);
    // The sign is skipped only for the digit check; toLongLong reads the whole text with its sign.
    if (!v.isEmpty() && (v[0] == '-' || v[0] == '+')) v = v.sliced(1);
    // At most 18 digits always fit in a qint64, so the range check sees the true value.
    if (!allDigits(v) || v.size() > 18) return false;
    const qint64 n = text.toLongLong();
    if (n < lo || n > hi) return false;
    out = n;
    return true;
}

IncomingValue failed() { return {IncomingAction::Fail, {}}; }

} // namespace

IncomingValue ConvertIncomingValue(FieldType type, int width, QByteArray& text)
{
    // An empty value clears the field whatever its type, Memo included.
    if (text.isEmpty()) return {IncomingAction::Clear, {}};
    switch (type) {
    case FieldType::Char: {
        // A width of 0 or less means no limit.
        if (width > 0 && text.size() > width) text.truncate(width);
        text.replace('\0', ' ');
        return {IncomingAction::Set, QString::fromLatin1(text)};
    }
    case FieldType::Integer:
    case FieldType::SmallInt: {
        text = text.trimmed();
        qint64 n = 0;
        const bool small = type == FieldType::SmallInt;
        if (!readInteger(text, small ? -32768 : std::numeric_limits<qint32>::min(),
                         small ? 32767 : std::numeric_limits<qint32>::max(), n))
            return failed();
        return {IncomingAction::Set, n};
    }
    case FieldType::Money: {
        text = text.trimmed();
        qint64 whole = 0;
        // Up to two characters are cents alone: "5" gives 0.05, "-5" gives -0.05 and "12" gives
        // 0.12.
        if (text.size() <= 2) {
            if (!readInteger(text, -99, 99, whole)) return failed();
            return {IncomingAction::Set, double(whole) / 100.0};
        }
        // The last two digits become the cents: "12345" becomes "123.45" and "-123" becomes
        // "-1.23"; "-12" becomes "-.12", whose integer part is empty after the sign.
        text.insert(text.size() - 2, '.');
        const qsizetype dot = text.size() - 3;
        QByteArrayView intPart = QByteArrayView(text).first(dot);
        if (!intPart.isEmpty() && (intPart[0] == '-' || intPart[0] == '+')) intPart = intPart.sliced(1);
        if ((!intPart.isEmpty() && !allDigits(intPart)) || !allDigits(QByteArrayView(text).sliced(dot + 1)))
            return failed();
        bool ok = false;
        const double v = text.toDouble(&ok);
        if (!ok || !std::isfinite(v)) return failed();
        return {IncomingAction::Set, v};
    }
    case FieldType::Date: {
        if (text.contains('/')) {
            // Blanks in a slashed date count as zeros: " 3/ 5/99" becomes "03/05/99".
            text.replace(' ', '0');
        } else if (text.size() == 6) { // mmddyy
            // For six digits, a year starting with '0' goes to 20xx and any other to 19xx.
            text = text.left(2) + '/' + text.mid(2, 2) + '/' + (text[4] == '0' ? "20" : "19") + text.mid(4, 2);
        } else if (text.size() == 8) {
            bool ok = false;
            const int lead = text.left(2).toInt(&ok);
            // When the first two digits read as 12 or less, the value is taken as mmddyyyy,
            // otherwise as yyyymmdd; other lengths without a slash pass unchanged and fail in
            // readMonthDayYear.
            if (ok && lead <= 12) // mmddyyyy
                text = text.left(2) + '/' + text.mid(2, 2) + '/' + text.mid(4, 4);
            else // yyyymmdd
                text = text.mid(4, 2) + '/' + text.mid(6, 2) + '/' + text.left(4);
        }
        const QDate d = readMonthDayYear(text);
        if (!d.isValid()) return failed();
        return {IncomingAction::Set, d};
    }
    case FieldType::Time: {
        // Only six bare digits are taken as hhmmss; any other form without a ':' fails.
        if (text.contains(':')) text.replace(' ', '0');
        else if (text.size() == 6) text = text.left(2) + ':' + text.mid(2, 2) + ':' + text.mid(4, 2);
        const QTime t = readTimeOfDay(text);
        if (!t.isValid()) return failed();
        return {IncomingAction::Set, t};
    }
    // Memo text is stored as received, not truncated to a width.
    case FieldType::Memo: return {IncomingAction::Set, text};
    default: return {IncomingAction::Skip, {}};
    }
}
