/*
 * Converts between the three forms a field's value takes: the declared type text of a column, the
 * QVariant a caller supplies, and the normalized value kept in storage. parseFieldType maps a type
 * text to a FieldType with a size, and declaredType writes one back; every text declaredType
 * returns parses back to the same type. toStorage normalizes a caller's value for its field type
 * and throws DatabaseError of kind BadValue when it cannot. fromStorage reverses it, reading the
 * same date and time texts that toStorage writes.
 */
#include "Connection.h"

#include <QRegularExpression>

namespace tabledb {

DatabaseError::DatabaseError(ErrorKind kind, const QString& message)
    : std::runtime_error(message.toStdString()), m_kind(kind)
{
}

// Only Char carries its size in the text, e.g. size 20 gives CHAR(20); the other kinds have fixed
// names.
QString FieldDef::declaredType() const
{
    switch (type) {
    case FieldType::Char: return QStringLiteral("CHAR(%1)").arg(size);
    case FieldType::Integer: return QStringLiteral("INTEGER");
    case FieldType::SmallInt: return QStringLiteral("SMALLINT");
    case FieldType::Boolean: return QStringLiteral("BOOLEAN");
    case FieldType::Date: return QStringLiteral("DATE");
    case FieldType::Time: return QStringLiteral("TIME");
    case FieldType::DateTime: return QStringLiteral("TIMESTAMP");
    case FieldType::Float: return QStringLiteral("FLOAT");
    case FieldType::Money: return QStringLiteral("MONEY");
    case FieldType::Memo: return QStringLiteral("MEMO");
    case FieldType::Blob: return QStringLiteral("BLOB");
    }
    return {};
}

FieldDef parseFieldType(const QString& name, const QString& declared)
{
    // Takes a leading word and up to two numbers in parentheses, so VARCHAR(40) gives VARCHAR and
    // 40, and BLOB(10, 1) gives BLOB, 10 and 1. A capture that is absent reads as empty text and
    // 0. The pattern is anchored only at the start, so text after the closing parenthesis, such as
    // a time zone clause, is ignored.
    static const QRegularExpression re(QStringLiteral("^\\s*([A-Za-z]+)\\s*(?:\\(\\s*(\\d+)\\s*(?:,\\s*(\\d+)\\s*)?\\))?"));
    FieldDef f;
    f.name = name;
    auto m = re.match(declared);
    QString t = m.captured(1).toUpper();
    int a = m.captured(2).toInt();
    int b = m.captured(3).toInt();
    if (t == "CHAR" || t == "VARCHAR" || t == "ALPHA" || t == "CHARACTER") {
        f.type = FieldType::Char;
        // A Char without a positive size gets 1, so CHAR and CHAR(0) both become one character.
        f.size = a > 0 ? a : 1;
    } else if (t == "INTEGER" || t == "INT" || t == "LONG" || t == "AUTOINC" || t == "BIGINT") {
        f.type = FieldType::Integer;
    } else if (t == "SMALLINT" || t == "SHORT") {
        f.type = FieldType::SmallInt;
    } else if (t == "BOOLEAN" || t == "LOGICAL" || t == "BOOL") {
        f.type = FieldType::Boolean;
    } else if (t == "DATE") {
        f.type = FieldType::Date;
    } else if (t == "TIME") {
        f.type = FieldType::Time;
    } else if (t == "TIMESTAMP" || t == "DATETIME") {
        f.type = FieldType::DateTime;
    } else if (t == "MONEY" || t == "CURRENCY") {
        f.type = FieldType::Money;
    } else if (t == "FLOAT" || t == "NUMERIC" || t == "DECIMAL" || t == "REAL" || t == "DOUBLE" || t == "NUMBER") {
        f.type = FieldType::Float;
    } else if (t == "MEMO" || t == "TEXT" || (t == "BLOB" && (b == 1 || b == 3))) {
        f.type = FieldType::Memo;
    } else if (t == "BLOB" || t == "BINARY" || t == "GRAPHIC") {
        f.type = FieldType::Blob;
    } else {
        // Unknown words become a 255-character Char, and so does text the pattern cannot match at
        // all, whose word is empty.
        f.type = FieldType::Char;
        f.size = 255;
    }
    return f;
}

namespace {
[[noreturn]] void badValue(const FieldDef& f, const QVariant& v)
{
    throw DatabaseError(ErrorKind::BadValue,
                        QStringLiteral("'%1' is not a valid value for field '%2'.").arg(v.toString(), f.name));
}

// Formats are tried in order and the first valid date wins. No day-first form is among them, so a
// date with slashes is always read month first. An invalid QDate means no format matched, and
// toStorage turns that into BadValue.
QDate parseDate(const QString& s)
{
    static const char* formats[] = {"yyyy-MM-dd", "MM/dd/yyyy", "M/d/yyyy", "yyyyMMdd", "MM-dd-yyyy"};
    for (const char* fmt : formats) {
        QDate d = QDate::fromString(s, QLatin1String(fmt));
        if (d.isValid()) return d;
    }
    return {};
}

QTime parseTime(const QString& s)
{
    static const char* formats[] = {"HH:mm:ss.zzz", "HH:mm:ss", "HH:mm", "h:mm:ss AP", "h:mm AP"};
    for (const char* fmt : formats) {
        QTime t = QTime::fromString(s, QLatin1String(fmt));
        if (t.isValid()) return t;
    }
    return {};
}
} // namespace

// For every type but Char, an invalid or null QVariant is stored as null. For numbers, booleans,
// dates and times, text that is blank after trimming is null too. Any value that cannot be read as
// the field's type throws BadValue.
QVariant toStorage(const FieldDef& f, const QVariant& v)
{
    const bool null = !v.isValid() || v.isNull();
    switch (f.type) {
    case FieldType::Char: {
        // Blank and null text are one and the same; kept as '' so that keys compare.
        if (null) return QString(QLatin1String(""));
        // Bytes are read as Latin-1, one character per byte, and a QDate is written month first.
        // Text longer than the size is cut, so abcdef in a CHAR(3) stores abc.
        QString s = v.typeId() == QMetaType::QByteArray ? QString::fromLatin1(v.toByteArray()) : v.toString();
        if (v.typeId() == QMetaType::QDate) s = v.toDate().toString(QStringLiteral("MM/dd/yyyy"));
        if (s.size() > f.size) s.truncate(f.size);
        return s;
    }
    case FieldType::Integer:
    case FieldType::SmallInt: {
        if (null) return {};
        // Text is trimmed and must read wholly as a 64-bit integer: ' 42 ' stores 42, while 4.2 or
        // 42x throws BadValue.
        if (v.typeId() == QMetaType::QString) {
            QString s = v.toString().trimmed();
            if (s.isEmpty()) return {};
            bool ok = false;
            qint64 n = s.toLongLong(&ok);
            if (!ok) badValue(f, v);
            return n;
        }
        bool ok = false;
        qint64 n = v.toLongLong(&ok);
        if (!ok) badValue(f, v);
        if (f.type == FieldType::SmallInt && (n < -32768 || n > 32767)) badValue(f, v);
        return n;
    }
    case FieldType::Boolean: {
        if (null) return {};
        if (v.typeId() == QMetaType::QString) {
            QString s = v.toString().trimmed().toLower();
            if (s.isEmpty()) return {};
            // Text is matched without regard to case, so Yes stores 1 and N stores 0; any other
            // non-blank word throws.
            if (s == "true" || s == "t" || s == "yes" || s == "y" || s == "1") return qint64(1);
            if (s == "false" || s == "f" || s == "no" || s == "n" || s == "0") return qint64(0);
            badValue(f, v);
        }
        return qint64(v.toBool() ? 1 : 0);
    }
    case FieldType::Date: {
        if (null) return {};
        QDate d;
        // A QDateTime gives up its time here. The result is stored as ISO yyyy-MM-dd text, the
        // form fromStorage parses.
        if (v.typeId() == QMetaType::QDate) d = v.toDate();
        else if (v.typeId() == QMetaType::QDateTime) d = v.toDateTime().date();
        else {
            QString s = v.toString().trimmed();
            if (s.isEmpty()) return {};
            d = parseDate(s);
        }
        if (!d.isValid()) badValue(f, v);
        return d.toString(Qt::ISODate);
    }
    case FieldType::Time: {
        if (null) return {};
        QTime t;
        if (v.typeId() == QMetaType::QTime) t = v.toTime();
        else if (v.typeId() == QMetaType::QDateTime) t = v.toDateTime().time();
        else {
            QString s = v.toString().trimmed();
            if (s.isEmpty()) return {};
            t = parseTime(s);
        }
        if (!t.isValid()) badValue(f, v);
        // Milliseconds are always written: 9:05 PM, read by the h:mm AP form, stores 21:05:00.000.
        return t.toString(QStringLiteral("HH:mm:ss.zzz"));
    }
    case FieldType::DateTime: {
        if (null) return {};
        QDateTime dt;
        if (v.typeId() == QMetaType::QDateTime) dt = v.toDateTime();
        else if (v.typeId() == QMetaType::QDate) dt = QDateTime(v.toDate(), QTime(0, 0));
        else {
            QString s = v.toString().trimmed();
            if (s.isEmpty()) return {};
            // Text is tried as ISO with milliseconds, then as a month-first date and time, then as
            // any parseDate form taken at midnight. A QDate input is also taken at midnight.
            dt = QDateTime::fromString(s, Qt::ISODateWithMs);
            if (!dt.isValid()) dt = QDateTime::fromString(s, QStringLiteral("MM/dd/yyyy HH:mm:ss"));
            if (!dt.isValid()) {
                QDate d = parseDate(s);
                if (d.isValid()) dt = QDateTime(d, QTime(0, 0));
            }
        }
        if (!dt.isValid()) badValue(f, v);
        return dt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    }
    case FieldType::Float:
    case FieldType::Money: {
        if (null) return {};
        if (v.typeId() == QMetaType::QString) {
            QString s = v.toString().trimmed();
            if (s.isEmpty()) return {};
            // Thousands commas and one leading dollar sign are dropped before parsing, so
            // $1,234.50 stores 1234.5.
            s.remove(QLatin1Char(','));
            if (s.startsWith(QLatin1Char('$'))) s.remove(0, 1);
            bool ok = false;
            double d = s.toDouble(&ok);
            if (!ok) badValue(f, v);
            return d;
        }
        bool ok = false;
        double d = v.toDouble(&ok);
        if (!ok) badValue(f, v);
        return d;
    }
    case FieldType::Memo:
    case FieldType::Blob: {
        if (null) return {};
        // Memo text is 8-bit text; bytes round-trip unchanged.
        if (v.typeId() == QMetaType::QByteArray) return v.toByteArray();
        return v.toString().toLatin1();
    }
    }
    return {};
}

// Null comes back as an empty QString for Char, which matches the blank that toStorage keeps for
// it. For every other type it comes back as an invalid QVariant.
QVariant fromStorage(const FieldDef& f, const QVariant& s)
{
    if (!s.isValid() || s.isNull()) return f.type == FieldType::Char ? QVariant(QString()) : QVariant();
    switch (f.type) {
    case FieldType::Char: return s.toString();
    case FieldType::Integer:
    case FieldType::SmallInt: return s.toLongLong();
    case FieldType::Boolean: return s.toLongLong() != 0;
    case FieldType::Date: return QDate::fromString(s.toString(), Qt::ISODate);
    case FieldType::Time: {
        QTime t = QTime::fromString(s.toString(), QStringLiteral("HH:mm:ss.zzz"));
        return t.isValid() ? t : QTime::fromString(s.toString(), QStringLiteral("HH:mm:ss"));
    }
    case FieldType::DateTime: return QDateTime::fromString(s.toString(), Qt::ISODateWithMs);
    case FieldType::Float:
    case FieldType::Money: return s.toDouble();
    case FieldType::Memo:
    case FieldType::Blob:
        return s.typeId() == QMetaType::QByteArray ? s.toByteArray() : s.toString().toLatin1();
    }
    return s;
}

} // namespace tabledb
