#pragma once
// File choosers go through here so that tests can answer them.
#include <QString>
#include <functional>

class QWidget;

namespace lum {

enum class FileDialogKind { Open, Save, Folder };

struct FileDialogRequest {
    FileDialogKind kind = FileDialogKind::Open;
    QString caption;
    QString directory;
    QString filter;
};

// Returns the chosen path, or an empty text when the person cancels.
QString chooseFile(QWidget* parent, const FileDialogRequest& request);

using FileDialogResponder = std::function<QString(const FileDialogRequest&)>;
FileDialogResponder setFileDialogResponder(FileDialogResponder responder);

} // namespace lum
