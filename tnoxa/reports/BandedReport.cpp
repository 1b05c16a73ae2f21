#include "BandedReport.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QTextBlock>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

namespace {

// Millimetres to device pixels and back.
struct TScale {
    double x = 1;
    double y = 1;
    explicit TScale(const QPaintDevice* d) : x(d->logicalDpiX() / 25.4), y(d->logicalDpiY() / 25.4) {}
};

// A one-line text wider than its room is first set smaller, down to this
// part of its size, and then condensed.
constexpr double kSmallestSize = 0.8;
// A one-line box condenses its text down to this before it cuts it short.
constexpr double kMostCondensed = 0.5;
// A text that may take more lines does so rather than be narrowed below
// this part of its width on one line.
constexpr double kLeastLegible = 0.5;

// A rich-text box laid out for one resolution and width, with the bottoms of
// its lines. Kept for as long as its document lives, so that a run of
// reports lays a notice out once.
struct TBoxLayout {
    std::weak_ptr<const QTextDocument> source;
    int dpiX = 0;
    int dpiY = 0;
    double width = 0; // mm
    std::unique_ptr<QImage> device; // stands for the printer: same resolution, no page
    std::shared_ptr<QTextDocument> document;
    std::vector<std::pair<double, double>> lines; // top and bottom of each line, mm
};

std::vector<std::unique_ptr<TBoxLayout>>& boxLayouts()
{
    static std::vector<std::unique_ptr<TBoxLayout>> layouts;
    // Documents go with the application's fonts, not at process end.
    static const bool cleared = (qAddPostRoutine([] { boxLayouts().clear(); }), true);
    Q_UNUSED(cleared);
    return layouts;
}

const TBoxLayout& boxLayout(const std::shared_ptr<const QTextDocument>& source, const QPaintDevice* device,
                            double widthMm, const QFont& font)
{
    auto& layouts = boxLayouts();
    std::erase_if(layouts, [](const auto& l) { return l->source.expired(); });
    const int dpiX = device->logicalDpiX();
    const int dpiY = device->logicalDpiY();
    for (const auto& l : layouts)
        if (l->source.lock() == source && l->dpiX == dpiX && l->dpiY == dpiY && l->width == widthMm) return *l;

    auto entry = std::make_unique<TBoxLayout>();
    TBoxLayout& l = *entry;
    l.source = source;
    l.dpiX = dpiX;
    l.dpiY = dpiY;
    l.width = widthMm;
    l.device = std::make_unique<QImage>(1, 1, QImage::Format_RGB32);
    l.device->setDotsPerMeterX(qRound(dpiX / 0.0254));
    l.device->setDotsPerMeterY(qRound(dpiY / 0.0254));
    l.document.reset(source->clone());
    l.document->setDefaultFont(font);
    QTextOption option = l.document->defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    l.document->setDefaultTextOption(option);
    l.document->documentLayout()->setPaintDevice(l.device.get());
    l.document->setDocumentMargin(0);
    l.document->setTextWidth(widthMm * dpiX / 25.4);
    const double perMm = dpiY / 25.4;
    QAbstractTextDocumentLayout* layout = l.document->documentLayout();
    for (QTextBlock b = l.document->begin(); b.isValid(); b = b.next()) {
        const QTextLayout* lines = b.layout();
        if (!lines) continue;
        const double top = layout->blockBoundingRect(b).top();
        for (int i = 0; i < lines->lineCount(); ++i) {
            const QTextLine line = lines->lineAt(i);
            l.lines.emplace_back((top + line.y()) / perMm, (top + line.y() + line.height()) / perMm);
        }
    }
    layouts.push_back(std::move(entry));
    return l;
}

// The height of a box that shows only whole lines: the lowest line bottom
// within the box that no line crosses. A first line taller than the box
// shows what fits of it.
double wholeLinesHeight(const TBoxLayout& l, double boxHeight)
{
    double best = 0;
    for (const auto& [top, bottom] : l.lines) {
        if (bottom > boxHeight + 1e-6 || bottom <= best) continue;
        const bool crossed = std::any_of(l.lines.begin(), l.lines.end(), [b = bottom](const auto& other) {
            return other.first < b - 1e-6 && other.second > b + 1e-6;
        });
        if (!crossed) best = bottom;
    }
    return best > 0 ? best : boxHeight;
}

// One element laid out for printing.
struct TPlaced {
    const TReportElement* element = nullptr;
    QString text;
    std::unique_ptr<QTextLayout> layout;
    std::shared_ptr<QTextDocument> document;
    const TBoxLayout* box = nullptr;
    double x = 0;       // mm, left edge of the text or box
    double top = 0;     // mm from the band's top, after stretching above it
    double width = 0;   // mm, natural width of a one-line text
    double height = 0;  // mm, height of the laid-out text
    double scale = 1;   // a one-line text set smaller to fit
    double condense = 1;
    double ascent = 0;  // device pixels, of the first line
    bool lines = false; // wrapped into lines set smaller: they hang from the top
};

struct TLaidOutBand {
    std::vector<TPlaced> items;
    double height = 0;
};

// How a one-line text of natural width fits into room: set smaller first,
// then condensed.
void fitWidth(TPlaced& item, double room)
{
    item.scale = 1;
    item.condense = 1;
    if (item.width <= room || item.width <= 0 || room <= 0) return;
    const double ratio = room / item.width;
    item.scale = std::max(ratio, kSmallestSize);
    item.condense = ratio / item.scale;
}

// Lays the text out in lines of wrapWidth mm (0: one line), breaking a word
// wider than a line anywhere (or anywhere at all, by mode). Returns the
// number of lines.
int layOutLines(TPlaced& item, QPaintDevice* device, const TScale& s, double wrapWidth,
                QTextOption::WrapMode mode = QTextOption::WrapAtWordBoundaryOrAnywhere)
{
    const TReportElement& e = *item.element;
    item.layout = std::make_unique<QTextLayout>(item.text, ReportFont(e.Font), device);
    const bool wrap = wrapWidth > 0;
    QTextOption option;
    option.setWrapMode(wrap ? mode : QTextOption::NoWrap);
    item.layout->setTextOption(option);
    const double boxWidth = wrapWidth * s.x;
    double y = 0;
    double natural = 0;
    int lines = 0;
    item.layout->beginLayout();
    for (QTextLine line = item.layout->createLine(); line.isValid(); line = item.layout->createLine()) {
        line.setLineWidth(wrap ? boxWidth : 1e9);
        double x = 0;
        if (wrap && e.Align == TReportAlign::Center) x = (boxWidth - line.naturalTextWidth()) / 2;
        else if (wrap && e.Align == TReportAlign::Right) x = boxWidth - line.naturalTextWidth();
        line.setPosition(QPointF(x, y));
        if (y == 0) item.ascent = line.ascent();
        y += line.height();
        natural = std::max(natural, line.naturalTextWidth());
        ++lines;
    }
    item.layout->endLayout();
    item.height = y / s.y;
    item.width = natural / s.x;
    return lines;
}

void layOutLines(TPlaced& item, QPaintDevice* device, const TScale& s)
{
    const TReportElement& e = *item.element;
    layOutLines(item, device, s, e.Width > 0 && !e.OneLine ? e.Width : 0);
}

void layOutText(TPlaced& item, QPaintDevice* device, const TScale& s)
{
    const TReportElement& e = *item.element;
    layOutLines(item, device, s);
    if (e.Width > 0 && e.OneLine) {
        // Too wide even set small and condensed: cut short with an ellipsis.
        if (item.width * kSmallestSize * kMostCondensed > e.Width) {
            const QFontMetricsF metrics(ReportFont(e.Font), device);
            item.text = metrics.elidedText(item.text, Qt::ElideRight, e.Width * s.x / (kSmallestSize * kMostCondensed));
            layOutLines(item, device, s);
        }
        fitWidth(item, e.Width);
        const double shown = item.width * item.scale * item.condense;
        item.x = e.Left;
        if (e.Align == TReportAlign::Center) item.x += (e.Width - shown) / 2;
        else if (e.Align == TReportAlign::Right) item.x += e.Width - shown;
        return;
    }
    if (e.Width > 0) {
        item.x = e.Left;
        return;
    }
    switch (e.Align) {
    case TReportAlign::Left: item.x = e.Left; break;
    case TReportAlign::Right: item.x = e.Left - item.width; break;
    case TReportAlign::Center: item.x = (ReportPage::UsableWidth - item.width) / 2; break;
    }
}

// A text that one line would condense past reading takes up to MaxLines
// lines instead, set smaller so that they stay above the next text below its
// column (or the band's foot), and condensed only as far as it must be to go
// into them.
void fitLines(TPlaced& item, const std::vector<TPlaced>& all, double room, double bandHeight, QPaintDevice* device,
              const TScale& s)
{
    const TReportElement& e = *item.element;
    double below = bandHeight;
    for (const TPlaced& other : all)
        if (&other != &item && other.top > item.top + 0.1 && other.x >= item.x - 0.5 && other.x < item.x + room)
            below = std::min(below, other.top);
    // A little room under the lines shows where the next text starts.
    constexpr double gap = 0.6;
    const double scale = std::min(kSmallestSize, (below - gap - item.top) / (e.MaxLines * item.height));
    if (scale <= item.scale * item.condense) return;
    // The least condensing that wraps the text into its lines: breaking
    // between words where it can, anywhere when that takes too many lines (a
    // short word and a long one).
    TPlaced trial;
    trial.element = &e;
    trial.text = item.text;
    bool found = false;
    for (const QTextOption::WrapMode mode : {QTextOption::WrapAtWordBoundaryOrAnywhere, QTextOption::WrapAnywhere}) {
        const auto fitsAt = [&](double c) { return layOutLines(trial, device, s, room / (scale * c), mode) <= e.MaxLines; };
        if (!fitsAt(kMostCondensed)) continue;
        double fits = 1;
        if (!fitsAt(1)) {
            fits = kMostCondensed;
            double fails = 1;
            for (int i = 0; i < 10; ++i) {
                const double c = (fits + fails) / 2;
                (fitsAt(c) ? fits : fails) = c;
            }
        }
        if (scale * fits <= item.scale * item.condense) return;
        fitsAt(fits);
        trial.condense = fits;
        found = true;
        break;
    }
    if (!found) return;
    trial.x = item.x;
    trial.top = item.top;
    trial.scale = scale;
    trial.lines = true;
    trial.height *= scale;
    item = std::move(trial);
}

// A one-line text that starts at its column may not run into the next text
// of its line (or past the band's right edge): it is set smaller and
// condensed to fit.
void fitLine(TPlaced& item, const std::vector<TPlaced>& all, double bandHeight, QPaintDevice* device,
             const TScale& s)
{
    const TReportElement& e = *item.element;
    if (e.Document || e.Width > 0 || e.Align != TReportAlign::Left || item.width <= 0) return;
    double right = e.MaxRight > 0 ? e.MaxRight : ReportPage::UsableWidth;
    if (e.MaxRight <= 0) {
        constexpr double gap = 1.0;
        for (const TPlaced& other : all) {
            if (&other == &item || other.width <= 0 || other.x <= item.x + gap) continue;
            const bool sameLine = other.top < item.top + item.height && item.top < other.top + other.height;
            if (sameLine) right = std::min(right, other.x - gap);
        }
    }
    if (right <= item.x) return;
    fitWidth(item, right - item.x);
    if (e.MaxLines > 1 && item.scale * item.condense < kLeastLegible)
        fitLines(item, all, right - item.x, bandHeight, device, s);
}

void layOutDocument(TPlaced& item, QPaintDevice* device)
{
    const TReportElement& e = *item.element;
    item.box = &boxLayout(e.Document, device, e.Width, ReportFont(e.Font));
    item.document = item.box->document;
    item.x = e.Left;
    item.height = e.Height;
    item.width = e.Width;
}

TLaidOutBand layOut(const TReportBand& band, QPaintDevice* device)
{
    const TScale s(device);
    TLaidOutBand out;
    out.items.reserve(band.Elements.size());
    for (const TReportElement& e : band.Elements) {
        TPlaced item;
        item.element = &e;
        item.top = e.Top;
        if (e.Document) {
            layOutDocument(item, device);
        } else {
            item.text = e.OnPrint ? e.OnPrint(e.Text) : e.Text;
            layOutText(item, device, s);
        }
        out.items.push_back(std::move(item));
    }
    // A stretching box pushes everything that starts below its top down by
    // the height it needs beyond its design height; the band grows as much.
    double growth = 0;
    std::vector<std::pair<double, double>> stretches; // top, extra height
    for (const TPlaced& item : out.items) {
        const TReportElement& e = *item.element;
        if (!e.Stretch || e.Document || e.OneLine) continue;
        const double extra = item.height - e.Height;
        if (extra > 0) stretches.emplace_back(e.Top, extra);
    }
    for (TPlaced& item : out.items)
        for (const auto& [top, extra] : stretches)
            if (item.element->Top > top) item.top += extra;
    for (const auto& st : stretches) growth += st.second;
    out.height = band.Height + growth;
    for (TPlaced& item : out.items) fitLine(item, out.items, out.height, device, s);
    return out;
}

// Shortens the boxes at the foot of a band, the lowest first, so that the
// band is shorter by `excess` mm: rich-text boxes give up their lower part,
// boxes with nothing to show (a notice that did not load) the room kept for
// them; the boxes keep at least nothing.
void giveUpBoxes(TLaidOutBand& laid, double excess)
{
    std::vector<std::pair<TPlaced*, double>> boxes; // the box and the height it may give up
    for (TPlaced& item : laid.items) {
        const TReportElement& e = *item.element;
        if (item.document) boxes.emplace_back(&item, item.height);
        else if (e.Height > 0 && !e.Stretch && item.text.isEmpty()) boxes.emplace_back(&item, e.Height);
    }
    std::sort(boxes.begin(), boxes.end(), [](const auto& a, const auto& b) { return a.first->top > b.first->top; });
    for (auto& [box, room] : boxes) {
        if (excess <= 0) break;
        const double take = std::min(excess, room);
        if (box->document) box->height -= take;
        laid.height -= take;
        excess -= take;
    }
}

void paint(QPainter& p, const TReportBand& band, const TLaidOutBand& laid, double bandTop)
{
    const TScale s(p.device());
    const double left = ReportPage::Margin;
    QPen pen(Qt::black);
    pen.setWidthF(0.25 * s.y);
    p.setPen(pen);
    const auto rule = [&](double y) {
        p.drawLine(QPointF(left * s.x, y * s.y), QPointF((left + ReportPage::UsableWidth) * s.x, y * s.y));
    };
    if (band.LineOver) rule(bandTop);
    if (band.LineUnder) rule(bandTop + laid.height);

    for (const TPlaced& item : laid.items) {
        const QPointF at((left + item.x) * s.x, (bandTop + item.top) * s.y);
        p.save();
        p.translate(at);
        if (item.document) {
            const double shown = wholeLinesHeight(*item.box, item.height);
            if (item.height > 0) {
                const QRectF box(0, 0, item.width * s.x, std::min(shown, item.height) * s.y);
                p.setClipRect(box);
                item.document->drawContents(&p, box);
            }
        } else if (!item.text.isEmpty()) {
            // A text set smaller keeps its baseline.
            if (item.scale < 1 && !item.lines) p.translate(0, item.ascent * (1 - item.scale));
            if (item.scale < 1 || item.condense < 1) p.scale(item.scale * item.condense, item.scale);
            item.layout->draw(&p, QPointF(0, 0));
        }
        p.restore();
    }
}

} // namespace

QFont ReportFont(const TReportFont& f)
{
    QFont font;
    font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(f.Points);
    font.setBold(f.Bold);
    return font;
}

TReportElement* TBandedReport::findElement(const QString& name)
{
    for (TReportBand* band : {&PageHeader, &PageFooter})
        for (TReportElement& e : band->Elements)
            if (e.Name == name) return &e;
    for (TReportBand& band : Bands)
        for (TReportElement& e : band.Elements)
            if (e.Name == name) return &e;
    return nullptr;
}

TReportBand* TBandedReport::findBand(const QString& name)
{
    if (PageHeader.Name == name) return &PageHeader;
    if (PageFooter.Name == name) return &PageFooter;
    for (TReportBand& band : Bands)
        if (band.Name == name) return &band;
    return nullptr;
}

QString TBandedReport::PageNumberText() const { return QStringLiteral("Page: ") + QString::number(m_page); }

int TBandedReport::Print(QPagedPaintDevice& device)
{
    if (DataSetEmpty) return 0;
    QPainter painter;
    if (!painter.begin(&device)) return 0;
    const int pages = Print(painter, device);
    painter.end();
    return pages;
}

int TBandedReport::Print(QPainter& painter, QPagedPaintDevice& device)
{
    if (DataSetEmpty) return 0;
    if (OnStart) OnStart();
    m_page = 1;
    const double top = ReportPage::Margin;

    // The footer's height counts before any band is placed, so that a band
    // that would run into it goes to the next page.
    double y = 0;
    const auto startPage = [&] {
        y = top;
        const TLaidOutBand header = layOut(PageHeader, &device);
        paint(painter, PageHeader, header, y);
        y += header.height;
    };
    const auto endPage = [&] {
        const TLaidOutBand footer = layOut(PageFooter, &device);
        paint(painter, PageFooter, footer, top + ReportPage::UsableHeight - footer.height);
        if (OnPage) OnPage(m_page);
    };
    const double footerHeight = layOut(PageFooter, &device).height;
    const double bodyBottom = top + ReportPage::UsableHeight - footerHeight;

    startPage();
    const double bodyTop = y;
    for (const TReportBand& band : Bands) {
        if (band.BeforePrint && !band.BeforePrint()) continue;
        TLaidOutBand laid = layOut(band, &device);
        if (band.KeepOnPage && y + laid.height > bodyBottom) giveUpBoxes(laid, y + laid.height - bodyBottom);
        // A band taller than a whole page prints where it is, cut at the footer.
        if (y + laid.height > bodyBottom + 1e-6 && y > bodyTop + 1e-6) {
            endPage();
            device.newPage();
            ++m_page;
            startPage();
        }
        paint(painter, band, laid, y);
        y += laid.height;
    }
    endPage();
    return m_page;
}
