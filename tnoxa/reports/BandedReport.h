#pragma once
// A small banded report renderer over QPainter. A report is a list of bands
// printed one under the other on Letter pages with 0.5 inch margins, between
// a page header and a page footer that print on every page. Every position
// and size is in millimetres from the band's top-left corner inside the
// margins.
#include <QFont>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QPainter;
class QPagedPaintDevice;
class QPaintDevice;
class QTextDocument;

enum class TReportAlign {
    Left,   // the text starts at Left and grows to the right
    Right,  // the text ends at Left
    Center, // centred across the band, or inside the box when it has a width
};

struct TReportFont {
    bool Bold = false;
    double Points = 10;
};

// One printed item of a band: a text (fixed, or set at print time) or a
// rich-text box.
struct TReportElement {
    QString Name; // the item's name, for print handlers and tests
    double Left = 0;
    double Top = 0;
    TReportAlign Align = TReportAlign::Left;
    TReportFont Font;
    QString Text; // the design text

    // A box width word-wraps the text inside it (a word wider than the box
    // breaks anywhere); 0 keeps it on one line.
    double Width = 0;
    // With a box: the text stays on one line inside it. A wider text is set
    // smaller and condensed to fit; past that it is cut short with an
    // ellipsis.
    bool OneLine = false;
    // With a box: the box's height; a rich-text box never grows beyond it.
    double Height = 0;
    // A wrapped box that needs more lines grows the band downwards and moves
    // the items below it down by as much.
    bool Stretch = false;
    // One-line texts that start at Left: the right edge the text must not
    // pass (0: just before the next text on the same line, else the band's
    // right edge). A wider text is set smaller and condensed to fit, never
    // cut or overlapped.
    double MaxRight = 0;
    // One-line texts that start at Left: the lines a text may take when one
    // line would narrow it past reading. They are set smaller to stay above
    // the next text below them (or the band's foot).
    int MaxLines = 1;

    // Called with the text about to be printed; returns the text to print.
    std::function<QString(const QString&)> OnPrint;

    // A rich-text box; null for plain text. What does not fit in the box is
    // cut after its last whole line.
    std::shared_ptr<const QTextDocument> Document;
};

struct TReportBand {
    QString Name;
    double Height = 0;
    bool LineOver = false;
    bool LineUnder = false;
    // A band that does not fit on the rest of the page gives up the lower
    // part of its rich-text boxes, and the room of boxes left empty, rather
    // than go to a page of its own.
    bool KeepOnPage = false;
    std::vector<TReportElement> Elements;
    // Runs just before the band prints; returning false cancels the band.
    std::function<bool()> BeforePrint;

    TReportElement& add(TReportElement e)
    {
        Elements.push_back(std::move(e));
        return Elements.back();
    }
};

// Page set-up in millimetres: Letter portrait, 0.5 inch margins.
namespace ReportPage {
inline constexpr double Width = 215.9;
inline constexpr double Height = 279.4;
inline constexpr double Margin = 12.7;
inline constexpr double UsableWidth = Width - 2 * Margin;   // 190.5
inline constexpr double UsableHeight = Height - 2 * Margin; // 254.0
} // namespace ReportPage

// The font that every report uses (Arial's metrics).
QFont ReportFont(const TReportFont& f);

class TBandedReport {
public:
    TReportBand PageHeader;
    TReportBand PageFooter;
    std::vector<TReportBand> Bands; // in print order
    // Runs once before the first page.
    std::function<void()> OnStart;
    // An empty data set prints nothing at all.
    bool DataSetEmpty = false;
    // The page number text of the current page, for the page header.
    QString PageNumberText() const;

    // Paints the report onto a paged device (a printer or a PDF writer) whose
    // painter origin is the paper's top-left corner. Returns the number of
    // pages; 0 when nothing was printed.
    int Print(QPagedPaintDevice& device);
    // Paints with a painter already opened on the device.
    int Print(QPainter& painter, QPagedPaintDevice& device);

    // Progress while printing: called after each finished page.
    std::function<void(int page)> OnPage;

    // The element of that name in any band (null when there is none).
    TReportElement* findElement(const QString& name);
    TReportBand* findBand(const QString& name);

private:
    int m_page = 0;
};
