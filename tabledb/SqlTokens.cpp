/*
 * Scans an SQL statement once from left to right and cuts it into tokens. Each token records its
 * kind and its start and length in the statement, and most kinds also carry the text a caller
 * needs. Blanks produce no token.
 */
#include "SqlTokens.h"

namespace tabledb {

std::vector<SqlToken> tokenizeSql(const QString& sql)
{
    std::vector<SqlToken> out;
    const int n = int(sql.size());
    int i = 0;
    while (i < n) {
        const QChar c = sql[i];
        const int start = i;
        if (c.isSpace()) {
            ++i;
        } else if (c == QLatin1Char('\'')) {
            ++i;
            while (i < n) {
                if (sql[i] == QLatin1Char('\'')) {
                    // A doubled quote inside a string is an escaped quote, not the end of the
                    // string, so 'it''s' is one String token of length 7.
                    if (i + 1 < n && sql[i + 1] == QLatin1Char('\'')) { i += 2; continue; }
                    ++i;
                    break;
                }
                ++i;
            }
            // String tokens carry no text; a caller cuts them from the statement by start and
            // length. A string with no closing quote runs to the end of the statement.
            out.push_back({SqlToken::String, start, i - start, {}});
        } else if (c == QLatin1Char('"') || c == QLatin1Char('[') || c == QLatin1Char('`')) {
            const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
            ++i;
            QString text;
            while (i < n) {
                if (sql[i] == close) {
                    // Only double quotes escape by doubling, so "a""b" gives the text a"b. A ] or
                    // a backquote ends the name at its first occurrence.
                    if (i + 1 < n && sql[i + 1] == close && close == QLatin1Char('"')) { text += close; i += 2; continue; }
                    ++i;
                    break;
                }
                text += sql[i++];
            }
            out.push_back({SqlToken::Quoted, start, i - start, text});
        } else if (c == QLatin1Char('?')) {
            ++i;
            out.push_back({SqlToken::Param, start, 1, QStringLiteral("?")});
        } else if (c == QLatin1Char(':') && i + 1 < n && (sql[i + 1].isLetter() || sql[i + 1] == QLatin1Char('_'))) {
            ++i;
            while (i < n && (sql[i].isLetterOrNumber() || sql[i] == QLatin1Char('_'))) ++i;
            out.push_back({SqlToken::Param, start, i - start, sql.mid(start, i - start)});
        } else if (c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$')) {
            // Dots inside a word are kept, so schema.name and 1.5 are each one Word. A dot cannot
            // start a word, and a trailing dot stays part of the word.
            while (i < n && (sql[i].isLetterOrNumber() || sql[i] == QLatin1Char('_') || sql[i] == QLatin1Char('$') ||
                             sql[i] == QLatin1Char('.')))
                ++i;
            out.push_back({SqlToken::Word, start, i - start, sql.mid(start, i - start)});
        } else {
            ++i;
            out.push_back({SqlToken::Punct, start, 1, QString(c)});
        }
    }
    return out;
}

} // namespace tabledb
