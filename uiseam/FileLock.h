#pragma once
// Serialises the read-modify-write of a file that several programs share (the
// settings files, the host library's settings and message store): an
// exclusive advisory lock on the file's name followed by ".lock", held for the
// life of the object and taken again freely in this process. Readers need no
// lock when the file is always replaced whole.
//
// The lock is a byte-range lock of the open file, which the network file
// systems that lock at all (NFS with its lock service, SMB) pass on to the
// server, so programs on other machines wait for it too.
#include <QString>

namespace lum {

class FileLock {
public:
    explicit FileLock(const QString& fileName);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // False when the lock file could not be opened (a folder that cannot be
    // written: the write itself then fails and says so).
    bool held() const { return m_held; }

private:
    QString m_key;
    bool m_held = false;
};

} // namespace lum
