/*
 * Reads a table's rows through SQLite in strictly rising row-number order and carries on past
 * damage. run repeats one ordered scan, restarting it after the last row passed whenever a step
 * fails. At a failure, a one-row probe finds the next row number. When the probe succeeds, that
 * row is read column by column. When it fails, skipDamage searches for the first row number from
 * which seeks work again, and the handler is told of the lost range. Prepared probe and field
 * statements are cached in the Reader for the whole run and finalized when it is destroyed.
 */
#include "TuReader.h"

#include <climits>
#include <memory>

namespace tu {

namespace {

class Reader {
public:
    // The columns are quoted and joined once into m_list, for example "a", "b" for two columns, so
    // every query selects the fields in field order after the row number.
    Reader(sqlite3* db, const std::string& table, const std::vector<std::string>& columns, RowHandler& h,
           const std::function<void(int)>& progress)
        : m_db(db), m_table(quoteIdent(table)), m_columns(columns), m_h(h), m_progress(progress)
    {
        for (const auto& c : columns) m_list += (m_list.empty() ? "" : ", ") + quoteIdent(c);
    }

    // Each pass of the loop ends in one of three ways: the scan reaches the end, a salvaged row
    // lets it restart after that row, or a skipped range lets it restart after `resume`.
    ReadTotals run()
    {
        estimateRange();
        bool have = false; // a row number has been passed
        long long last = 0;
        for (;;) {
            // No row number can follow LLONG_MAX, so a restart after it would find nothing.
            if (have && last == LLONG_MAX) break;
            Stmt st(m_db, "SELECT rowid, " + m_list + " FROM " + m_table + " NOT INDEXED" +
                              (have ? " WHERE rowid > ?1" : "") + " ORDER BY rowid");
            if (have) st.bindInt(1, last);
            int rc;
            while ((rc = st.step()) == SQLITE_ROW) {
                long long r = st.intAt(0);
                // A damaged tree can return rows out of order; skipping any number not above
                // `last` keeps the handler's order strictly rising and stops a row from being
                // passed twice.
                if (have && r <= last) continue; // out of order in a damaged tree
                m_h.row(st.get());
                ++m_totals.rows;
                last = r;
                have = true;
                // Progress is reported once every 1024 rows.
                if ((m_totals.rows & 1023) == 0) report(r);
            }
            if (rc == SQLITE_DONE) break;
            if (rc == SQLITE_INTERRUPT) throw Error(TUERR_ABORTED, "Cancelled.");
            // The row after `last` cannot be read, or the tree cannot be walked to it.
            long long next = 0;
            int probe = nextRowid(have, last, next);
            // A probe that goes backwards is treated as a failed seek, so the code skips ahead
            // instead of salvaging rows it has already passed.
            if (probe == SQLITE_ROW && have && next <= last) probe = SQLITE_CORRUPT; // out of order
            if (probe == SQLITE_DONE) break;
            if (probe == SQLITE_ROW) {
                salvage(next);
                last = next;
                have = true;
                continue;
            }
            long long resume = 0;
            bool found = skipDamage(have, last, resume);
            // LLONG_MIN stands for "before the first row" when no row has been passed yet.
            m_h.lost(have ? last : LLONG_MIN, resume, !found);
            ++m_totals.lostRanges;
            if (!found) break;
            // Seeks after `resume` work again; a row numbered `resume` itself is
            // reached by its own number.
            readOne(resume);
            last = resume;
            have = true;
        }
        if (m_progress) m_progress(100);
        return m_totals;
    }

private:
    // The first row number after `after` (any when !have): SQLITE_ROW with
    // it, SQLITE_DONE at the end, or the error that stopped the seek.
    int nextRowid(bool have, long long after, long long& next)
    {
        // Two statements are kept, one with the bound bound and one without, and each is prepared
        // on first use. Resetting after the step means neither holds a read open between probes.
        sqlite3_stmt*& st = have ? m_probeAfter : m_probeFirst;
        if (!st) {
            std::string sql = "SELECT rowid FROM " + m_table + " NOT INDEXED" + (have ? " WHERE rowid > ?1" : "") +
                              " ORDER BY rowid LIMIT 1";
            if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return SQLITE_ERROR;
        }
        sqlite3_reset(st);
        if (have) sqlite3_bind_int64(st, 1, after);
        int rc = sqlite3_step(st);
        if (rc == SQLITE_ROW) next = sqlite3_column_int64(st, 0);
        sqlite3_reset(st);
        return rc;
    }

    // Finds the earliest row number `resume` > last from which the tree can be
    // walked again; false when none can.
    bool skipDamage(bool have, long long last, long long& resume)
    {
        // The rule kept throughout is that a seek after lo fails and a seek after hi succeeds. The
        // step doubles (1, 2, 4, …, capped at 2^62) until a seek works, and x is clamped at
        // LLONG_MAX. Example with last=100: seeks after 101, 102 and 104 fail and the seek after
        // 108 works, so lo=104 and hi=108. The bisection then tries 106, which works, and 105,
        // which fails, giving resume=106.
        long long lo = have ? last : LLONG_MIN; // a seek after lo fails
        long long hi = 0;
        unsigned long long step = 1;
        long long dummy = 0;
        for (;;) {
            long long x = (lo > LLONG_MAX - (long long)std::min<unsigned long long>(step, LLONG_MAX))
                              ? LLONG_MAX
                              : lo + (long long)step;
            int rc = nextRowid(true, x, dummy);
            // SQLITE_DONE counts as success: the tree could be walked past x even though no row
            // follows it.
            if (rc == SQLITE_ROW || rc == SQLITE_DONE) {
                hi = x;
                break;
            }
            // Even a seek after the largest row number failed, so the rest of the table is lost.
            if (x == LLONG_MAX) return false;
            lo = x;
            step = step >= (1ULL << 62) ? step : step * 2;
        }
        // Seeks after hi succeed, after lo fail: narrow down to the first that succeeds.
        while (hi - lo > 1) {
            long long mid = lo + (hi - lo) / 2;
            int rc = nextRowid(true, mid, dummy);
            if (rc == SQLITE_ROW || rc == SQLITE_DONE) hi = mid;
            else lo = mid;
        }
        resume = hi;
        return true;
    }

    // Looks up a row by equality, because the seeks only find rows after `resume`. A missing row
    // (SQLITE_DONE) is silently passed over; a read error falls back to salvage.
    void readOne(long long rowid)
    {
        Stmt st(m_db, "SELECT rowid, " + m_list + " FROM " + m_table + " NOT INDEXED WHERE rowid = ?1");
        st.bindInt(1, rowid);
        int rc = st.step();
        if (rc == SQLITE_ROW) {
            m_h.row(st.get());
            ++m_totals.rows;
        } else if (rc != SQLITE_DONE) {
            salvage(rowid);
        }
    }

    // Reads a row that failed as a whole field by field.
    void salvage(long long rowid)
    {
        // Each per-column statement is prepared only once. A column whose statement cannot be
        // prepared keeps a null entry and is reported as nullptr.
        if (m_fieldStmts.empty())
            for (const auto& c : m_columns) {
                sqlite3_stmt* st = nullptr;
                std::string sql =
                    "SELECT " + quoteIdent(c) + " FROM " + m_table + " NOT INDEXED WHERE rowid = ?1";
                if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
                    sqlite3_finalize(st);
                    st = nullptr;
                }
                m_fieldStmts.emplace_back(st);
            }
        std::vector<sqlite3_value*> values(m_columns.size(), nullptr);
        bool any = false;
        for (size_t i = 0; i < m_fieldStmts.size(); ++i) {
            sqlite3_stmt* st = m_fieldStmts[i].get();
            if (!st) continue;
            sqlite3_reset(st);
            sqlite3_bind_int64(st, 1, rowid);
            if (sqlite3_step(st) == SQLITE_ROW) {
                // The values are duplicated because the column values are invalidated when the
                // statement is reset. The Reader owns the copies and frees them after the handler
                // returns, or if the handler throws.
                values[i] = sqlite3_value_dup(sqlite3_column_value(st, 0));
                any = any || values[i];
            }
            sqlite3_reset(st);
        }
        // A row counts as partial when at least one field could be read; otherwise it counts as
        // unreadable.
        if (any) {
            ++m_totals.partial;
            try {
                m_h.partial(rowid, values);
            } catch (...) {
                for (auto* v : values) sqlite3_value_free(v);
                throw;
            }
        } else {
            ++m_totals.unreadable;
            m_h.unreadable(rowid);
        }
        for (auto* v : values) sqlite3_value_free(v);
    }

    void estimateRange()
    {
        auto one = [&](const char* fn, long long& out) {
            std::string sql = std::string("SELECT ") + fn + "(rowid) FROM " + m_table + " NOT INDEXED";
            sqlite3_stmt* st = nullptr;
            bool ok = sqlite3_prepare_v2(m_db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
                      sqlite3_step(st) == SQLITE_ROW && sqlite3_column_type(st, 0) != SQLITE_NULL;
            if (ok) out = sqlite3_column_int64(st, 0);
            sqlite3_finalize(st);
            return ok;
        };
        // The range is used only when max > min, which keeps report from dividing by zero.
        // Example: with min 1000 and max 3000, row 2000 reports 50.
        m_rangeKnown = one("min", m_min) && one("max", m_max) && m_max > m_min;
    }

    void report(long long rowid)
    {
        if (!m_progress || !m_rangeKnown) return;
        long double share = (long double)(rowid - m_min) / (long double)(m_max - m_min);
        m_progress(int(share * 100));
    }

    struct Finalizer {
        void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
    };

public:
    // The per-column statements are finalized by their Finalizer deleter; the two probe statements
    // are finalized here.
    ~Reader()
    {
        sqlite3_finalize(m_probeFirst);
        sqlite3_finalize(m_probeAfter);
    }

private:
    sqlite3* m_db;
    std::string m_table;
    std::vector<std::string> m_columns;
    std::string m_list;
    RowHandler& m_h;
    std::function<void(int)> m_progress;
    ReadTotals m_totals;
    sqlite3_stmt* m_probeFirst = nullptr;
    sqlite3_stmt* m_probeAfter = nullptr;
    std::vector<std::unique_ptr<sqlite3_stmt, Finalizer>> m_fieldStmts;
    bool m_rangeKnown = false;
    long long m_min = 0, m_max = 0;
};

} // namespace

ReadTotals readRows(sqlite3* db, const std::string& table, const std::vector<std::string>& columns, RowHandler& handler,
                    const std::function<void(int)>& progress)
{
    Reader r(db, table, columns, handler, progress);
    return r.run();
}

} // namespace tu
