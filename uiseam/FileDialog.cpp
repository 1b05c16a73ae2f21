/*
 * Hands each file-chooser request to an installed responder when one is set, else to the matching
 * static QFileDialog call; setFileDialogResponder swaps the responder and returns the old one so a
 * caller can put it back.
 */
#include "FileDialog.h"

#include <QFileDialog>

namespace lum {
namespace {
FileDialogResponder& responder()
{
    static FileDialogResponder r;
    return r;
}
} // namespace

QString chooseFile(QWidget* parent, const FileDialogRequest& r)
{
    if (responder()) return responder()(r);
    switch (r.kind) {
    case FileDialogKind::Open: return QFileDialog::getOpenFileName(parent, r.caption, r.directory, r.filter);
    case FileDialogKind::Save: return QFileDialog::getSaveFileName(parent, r.caption, r.directory, r.filter);
    case FileDialogKind::Folder: return QFileDialog::getExistingDirectory(parent, r.caption, r.directory);
    }
    // Reached only for a kind outside the three enumerators; the empty path reads as a cancel.
    return {};
}

FileDialogResponder setFileDialogResponder(FileDialogResponder r)
{
    FileDialogResponder old = std::move(responder());
    responder() = std::move(r);
    return old;
}

} // namespace lum
