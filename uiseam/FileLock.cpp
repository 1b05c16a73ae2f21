#include "FileLock.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace lum {

namespace {
struct HeldLock {
    int fd = -1;
    int depth = 0;
};
QMutex& lockMutex()
{
    static QMutex m;
    return m;
}
QHash<QString, HeldLock>& heldLocks()
{
    static QHash<QString, HeldLock> h;
    return h;
}

// Waits for the whole-file write lock of the open file description: it
// belongs to this descriptor (not to the process, as a classic record lock
// does), so closing another descriptor of the same file keeps it.
bool lockWhole(int fd)
{
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    for (;;) {
        if (::fcntl(fd, F_OFD_SETLKW, &fl) == 0) return true;
        if (errno != EINTR) return false;
    }
}
} // namespace

FileLock::FileLock(const QString& fileName) : m_key(QFileInfo(fileName).absoluteFilePath())
{
    QMutexLocker guard(&lockMutex());
    HeldLock& held = heldLocks()[m_key];
    if (held.depth++ > 0) {
        m_held = held.fd >= 0;
        return; // this process holds it already
    }
    const QByteArray path = QFile::encodeName(m_key + QStringLiteral(".lock"));
    held.fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (held.fd < 0) return;
    m_held = lockWhole(held.fd);
}

FileLock::~FileLock()
{
    QMutexLocker guard(&lockMutex());
    auto it = heldLocks().find(m_key);
    if (it == heldLocks().end() || --it->depth > 0) return;
    if (it->fd >= 0) ::close(it->fd); // drops the lock
    heldLocks().erase(it);
}

} // namespace lum
