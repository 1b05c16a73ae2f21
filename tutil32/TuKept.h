#pragma once
// The last table image read, with the rows its verification found, kept
// while any utility session is open: a verification, the descriptor calls
// after it and a rebuild read and scan the table once. Whoever uses the
// image takes it (no other thread meets it meanwhile) and hands it back.
#include "TuImage.h"
#include "TuPages.h"

#include <memory>
#include <string>

namespace tu {

struct Kept {
    std::unique_ptr<Image> image;
    std::shared_ptr<const pages::ScanResult> scan; // null until a verification read the rows
    int scanColumns = 0;                            // the fields a row was read with
};

// The image of the table at path as the file (with its log and journal)
// stands now: the kept one when none of them changed since it was read
// (with its scan), else one read anew (scratch copies go beside scratchPath).
Kept takeImage(const std::string& path, const std::string& scratchPath);
// The kept image of path whatever the file holds now (the caller compares
// the bytes itself); empty when none is kept.
Kept takeKept(const std::string& path);
// Keeps k as what path held when it was taken, while a session is open.
void keepImage(const std::string& path, Kept k);
// Lets go of what is kept (when the last session closes).
void forgetKept();

// takeImage for the length of a call; handed back at its end.
class KeptImage {
public:
    KeptImage(const std::string& path, const std::string& scratchPath)
        : m_path(path), m_kept(takeImage(path, scratchPath))
    {
    }
    ~KeptImage() { keepImage(m_path, std::move(m_kept)); }
    KeptImage(const KeptImage&) = delete;
    KeptImage& operator=(const KeptImage&) = delete;
    const Image& image() const { return *m_kept.image; }
    Kept& kept() { return m_kept; }

private:
    std::string m_path;
    Kept m_kept;
};

} // namespace tu
