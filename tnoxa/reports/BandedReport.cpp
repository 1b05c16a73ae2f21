#include "BandedReport.h"

#include <QAbstractTextDocumentLayout>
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

// One element laid out for printing.
struct TPlaced {
    const TReportElement* element = nullptr;
    QString text;
    std::unique_ptr<QTextLayout> layout;
    std::unique_ptr<QTextDocument> document;
    double x = 0;       // mm, left edge of the text or box
    double top = 0;     // mm from the band's top, after stretching above it
    double width = 0;   // mm, natural width of a one-line text
    double height = 0;  // mm, height of the laid-out text
    double condense = 1;
};

struct TLaidOutBand {
    std::vector<TPlaced> items;
    double height = 0;
};

void layOutText(TPlaced& item, QPaintDevice* device, const TScale& s)
{
    const TReportElement& e = *item.element;
    item.layout = std::make_unique<QTextLayout>(item.text, ReportFont(e.Font), device);
    QTextOption option;
    option.setWrapMode(e.Width > 0 ? QTextOption::WordWrap : QTextOption::NoWrap);
    item.layout->setTextOption(option);
    const double boxWidth = e.Width * s.x;
    double y = 0;
    double natural = 0;
    item.layout->beginLayout();
    for (QTextLine line = item.layout->createLine(); line.isValid(); line = item.layout->createLine()) {
        if (e.Width > 0) line.setLineWidth(boxWidth);
        else line.setLineWidth(1e9);
        double x = 0;
        if (e.Width > 0 && e.Align == TReportAlign::Center) x = (boxWidth - line.naturalTextWidth()) / 2;
        else if (e.Width > 0 && e.Align == TReportAlign::Right) x = boxWidth - line.naturalTextWidth();
        line.setPosition(QPointF(x, y));
        y += line.height();
        natural = std::max(natural, line.naturalTextWidth());
    }
    item.layout->endLayout();
    item.height = y / s.y;
    item.width = natural / s.x;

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

// A one-line text that starts at its column may not run into the next text
// of its line (or past the band's right edge): it is condensed to fit.
void fitLine(TPlaced& item, const std::vector<TPlaced>& all)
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
    if (item.x + item.width > right && right > item.x) item.condense = (right - item.x) / item.width;
}

void layOutDocument(TPlaced& item, QPaintDevice* device, const TScale& s)
{
    const TReportElement& e = *item.element;
    item.document.reset(e.Document->clone());
    item.document->setDefaultFont(ReportFont(e.Font));
    item.document->documentLayout()->setPaintDevice(device);
    item.document->setDocumentMargin(0);
    item.document->setTextWidth(e.Width * s.x);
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
            layOutDocument(item, device, s);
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
        if (!e.Stretch || e.Document) continue;
        const double extra = item.height - e.Height;
        if (extra > 0) stretches.emplace_back(e.Top, extra);
    }
    for (TPlaced& item : out.items)
        for (const auto& [top, extra] : stretches)
            if (item.element->Top > top) item.top += extra;
    for (const auto& st : stretches) growth += st.second;
    out.height = band.Height + growth;
    for (TPlaced& item : out.items) fitLine(item, out.items);
    return out;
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
            const QRectF box(0, 0, item.width * s.x, item.height * s.y);
            p.setClipRect(box);
            item.document->drawContents(&p, box);
        } else if (!item.text.isEmpty()) {
            if (item.condense < 1) p.scale(item.condense, 1);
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
        const TLaidOutBand laid = layOut(band, &device);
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
