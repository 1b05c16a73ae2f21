#pragma once
// The notice printed at the end of the reply reports, kept in a rich-text
// file. Only the start of the file that can show in the report's notice box
// is converted: it is cut from the file, converted to HTML by the unrtf
// program in a private temporary folder of its own, and shown through
// QTextDocument with the pictures it holds. The result is kept per file for
// as long as the file stays the same one (its modification, change and
// creation times and its size), so a run of reports converts it once.
#include <QByteArray>
#include <QString>

#include <memory>

class QTextDocument;

class TRtfNotice {
public:
    // The notice file of the reports, opened by this name in the current
    // folder.
    static constexpr const char* FileName = "TNNotice.rtf";

    // A file larger than this is not a notice; it is not read.
    static constexpr qint64 MaxFileBytes = 4 * 1024 * 1024;
    // How much of a notice is converted: far more than its box can show at
    // any size the reports print it.
    static constexpr int MaxTextChars = 2000;
    static constexpr int MaxLineBreaks = 64;
    // The converter gets this long; a slower run leaves the notice out.
    static constexpr int ConverterTimeoutMs = 10000;

    // The notice as a document; null when the file is missing, cannot be
    // read or cannot be converted (a missing converter included).
    static std::shared_ptr<const QTextDocument> Load(const QString& fileName);

    // The HTML of the start of a converted file; empty on any failure. Not
    // cached. Pictures are left out.
    static QString ConvertToHtml(const QString& fileName);

    // The start of a rich text: everything up to the point where the
    // document's text has reached maxText characters or maxBreaks line
    // breaks, with the groups open there closed. Text of the font, colour and
    // style tables, of pictures and of other hidden parts does not count.
    // A text that ends before that is returned as it is; `cut` tells which.
    static QByteArray Head(const QByteArray& rtf, int maxText = MaxTextChars, int maxBreaks = MaxLineBreaks,
                           bool* cut = nullptr);

    // Forgets every converted file.
    static void ClearCache();
    // Number of converter runs since the start (for tests and benchmarks).
    static int Conversions();
    // The converter program ("unrtf", found on the path); tests point it
    // elsewhere to stand for a machine without it.
    static void SetConverterProgram(const QString& program);
};
