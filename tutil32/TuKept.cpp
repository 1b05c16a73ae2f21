/*
 * Keeps one table image, with its scan, in a mutex-guarded global between calls, keyed by the
 * table path and by stamps of the file and its -wal and -journal companions. takeImage moves the
 * kept image out when the stamps still match, else reads the file anew; keepImage moves it back
 * only when the path recorded at take time still stands and a session is open; forgetKept clears
 * both.
 */
#include "TuKept.h"

#include "TuSession.h"

#include <mutex>
#include <sys/stat.h>

namespace tu {

namespace {
// What tells a file's version apart: its identity, size and times.
struct Stamp {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{}, ctime{};
    // A change of device, inode, size or either time down to nanoseconds counts as a new version;
    // two missing files compare equal.
    bool operator==(const Stamp& o) const
    {
        return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size &&
               mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
               ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

Stamp stampOf(const std::string& path)
{
    Stamp s;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return s;
    s.exists = true;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    s.mtime = st.st_mtim;
    s.ctime = st.st_ctim;
    return s;
}

struct Stamps {
    Stamp file, wal, journal;
    bool operator==(const Stamps& o) const { return file == o.file && wal == o.wal && journal == o.journal; }
};

Stamps stampsOf(const std::string& path)
{
    return {stampOf(path), stampOf(path + "-wal"), stampOf(path + "-journal")};
}

std::mutex g_mutex;
std::string g_path;
Stamps g_stamps;
Kept g_kept;
} // namespace

Kept takeImage(const std::string& path, const std::string& scratchPath)
{
    const Stamps now = stampsOf(path);
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // The kept image is moved out, so while one caller holds it another takeImage finds
        // nothing and reads the file again.
        if (g_kept.image && g_path == path && g_stamps == now) return std::move(g_kept);
    }
    // Clearing g_path here means an image read while the file changed is never accepted back by
    // keepImage.
    forgetKept();
    Kept k;
    k.image = std::make_unique<Image>(Image::load(path, scratchPath));
    // A file that changed while it was read is not kept at all.
    if (!(stampsOf(path) == now)) return k;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_path = path;
    g_stamps = now;
    return k;
}

Kept takeKept(const std::string& path)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_kept.image || g_path != path) return {};
    return std::move(g_kept);
}

void keepImage(const std::string& path, Kept k)
{
    if (!k.image || !anySessionOpen()) return;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_path != path) return; // another table was read meanwhile
    g_kept = std::move(k);
}

void forgetKept()
{
    // gone is declared before the lock, so the released image is destroyed after the mutex is
    // unlocked.
    Kept gone;
    std::lock_guard<std::mutex> lock(g_mutex);
    gone = std::move(g_kept);
    g_path.clear();
}

} // namespace tu
