#pragma once
// The notice printed at the end of the reply reports, kept in a rich-text
// file. The file is converted to HTML by the unrtf program and shown through
// QTextDocument; the result is kept per file for as long as the file's
// modification time and size stay the same, so a run of reports converts it
// once.
#include <QString>

#include <memory>

class QTextDocument;

class TRtfNotice {
public:
    // The notice file of the reports, opened by this name in the current
    // folder.
    static constexpr const char* FileName = "TNNotice.rtf";

    // The notice as a document; null when the file is missing, cannot be
    // read or cannot be converted (a missing converter included).
    static std::shared_ptr<const QTextDocument> Load(const QString& fileName);

    // The HTML of a converted file; empty on any failure. Not cached.
    static QString ConvertToHtml(const QString& fileName);

    // Forgets every converted file.
    static void ClearCache();
    // Number of converter runs since the start (for tests and benchmarks).
    static int Conversions();
    // The converter program ("unrtf", found on the path); tests point it
    // elsewhere to stand for a machine without it.
    static void SetConverterProgram(const QString& program);
};
