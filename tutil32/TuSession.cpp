/*
 * Tracks up to 32 utility sessions in a fixed slot table, along with the registered progress
 * callback and a rebuild summary for each session, all guarded by one mutex. A handle is its slot
 * index plus one, so 0 never names a session. Closing the last open session calls forgetKept. The
 * code and detail of the last failure are kept per thread, so they need no lock.
 */
#include "TuSession.h"

#include "TuKept.h"

#include <array>
#include <mutex>

namespace tu {

namespace {
constexpr int kMaxSessions = 32;
std::mutex g_mutex;
std::array<bool, kMaxSessions> g_open{};
std::array<TURebuildInfo, kMaxSessions> g_rebuilt{};
Callback g_callback;

thread_local TUResult t_lastCode = TUERR_NONE;
thread_local std::string t_lastDetail;
} // namespace

hTUses openSession()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    for (int i = 0; i < kMaxSessions; ++i)
        if (!g_open[i]) {
            g_open[i] = true;
            g_rebuilt[size_t(i)] = TURebuildInfo{};
            // Slot 0 gives handle 1 and slot 31 gives handle 32. Clearing the summary here means a
            // reopened slot never shows the rebuild of an earlier session.
            return hTUses(i + 1);
        }
    return 0;
}

bool closeSession(hTUses h)
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (h < 1 || h > kMaxSessions || !g_open[h - 1]) return false;
        g_open[h - 1] = false;
    }
    // This runs after the lock is released because anySessionOpen takes the same non-recursive
    // mutex; calling it while holding the lock would deadlock.
    if (!anySessionOpen()) forgetKept();
    return true;
}

bool anySessionOpen()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    for (bool open : g_open)
        if (open) return true;
    return false;
}

bool isSession(hTUses h)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return h >= 1 && h <= kMaxSessions && g_open[h - 1];
}

void setRebuildInfo(hTUses h, const TURebuildInfo& info)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // Only the range is checked, so a closed session's slot can still be written; handles out of
    // range are ignored.
    if (h >= 1 && h <= kMaxSessions) g_rebuilt[h - 1] = info;
}

TURebuildInfo rebuildInfo(hTUses h)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return h >= 1 && h <= kMaxSessions ? g_rebuilt[h - 1] : TURebuildInfo{};
}

void registerCallback(const Callback& cb)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_callback = cb;
}

Callback registeredCallback()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_callback;
}

void setLastFailure(TUResult code, const std::string& detail)
{
    t_lastCode = code;
    t_lastDetail = detail;
}

// A caller asking about a different code than this thread last recorded gets an empty string
// rather than a stale detail.
std::string lastFailure(TUResult code) { return code == t_lastCode ? t_lastDetail : std::string(); }

} // namespace tu
