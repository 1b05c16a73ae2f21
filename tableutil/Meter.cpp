/*
 * TMeter keeps a range and a progress value; every setter that alters what is drawn goes through
 * changed(), which counts the request and schedules a repaint, and paintEvent draws the border,
 * the background and then the chosen kind of gauge from PercentDone(). The range setters keep the
 * progress inside the range, and setProgress skips the repaint when the whole percentage stays the
 * same.
 */
#include "Meter.h"

#include "Tu.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

TMeter::TMeter(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(20, 8);
}

int TMeter::PercentDone() const
{
    // The difference is taken in 64 bits, so a range such as INT_MIN..INT_MAX does not overflow; a
    // range of zero or less, which loading can leave, gives 0.
    const qint64 range = qint64(m_max) - m_min;
    if (range <= 0)
        return 0;
    // Truncating division: min 0, max 200, progress 51 gives 5100 / 200 = 25.
    return int((qint64(m_progress) - m_min) * 100 / range);
}

void TMeter::changed()
{
    ++m_repaints;
    update();
}

void TMeter::setMinValue(int value)
{
    if (value == m_min)
        return;
    // While loading, the minimum may pass the maximum for a moment; PercentDone then returns 0
    // until the maximum arrives.
    if (!m_loading && value > m_max)
        throw ETUtilityError(QStringLiteral("Value must be between %1 and %2").arg(m_min).arg(m_max));
    m_min = value;
    if (m_progress < m_min)
        m_progress = m_min;
    changed();
}

void TMeter::setMaxValue(int value)
{
    if (value == m_max)
        return;
    if (!m_loading && value < m_min)
        throw ETUtilityError(QStringLiteral("Value must be between %1 and %2").arg(m_min).arg(m_max));
    m_max = value;
    if (m_progress > m_max)
        m_progress = m_max;
    changed();
}

void TMeter::setProgress(int value)
{
    // The upper bound is lifted to at least the minimum so qBound always has low <= high; with min
    // 10 and a loaded max of 5, any value becomes 10.
    const int clamped = qBound(m_min, value, qMax(m_min, m_max));
    const int before = PercentDone();
    m_progress = clamped;
    // On a range of 0..1000, going from 3 to 7 leaves the percentage at 0, so no repaint is asked
    // for.
    if (PercentDone() != before)
        changed();
}

void TMeter::setKind(TGaugeKind kind)
{
    if (kind != m_kind) {
        m_kind = kind;
        changed();
    }
}

void TMeter::setShowText(bool show)
{
    if (show != m_showText) {
        m_showText = show;
        changed();
    }
}

void TMeter::setBorderStyle(TBorderStyle style)
{
    if (style != m_border) {
        m_border = style;
        changed();
    }
}

void TMeter::setForeColor(const QColor& c)
{
    m_fore = c;
    changed();
}

void TMeter::setBackColor(const QColor& c)
{
    m_back = c;
    changed();
}

void TMeter::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QRect r = rect();
    if (m_border == bsSingle) {
        p.setPen(Qt::black);
        // The rectangle is shrunk by one pixel because a one-pixel pen draws past the right and
        // bottom edges; the gauge is then drawn inside the border.
        p.drawRect(r.adjusted(0, 0, -1, -1));
        r.adjust(1, 1, -1, -1);
    }
    p.fillRect(r, m_back);
    const int pct = PercentDone();
    const QString text = QStringLiteral("%1%").arg(pct);

    QRect bar;
    switch (m_kind) {
    case gkHorizontalBar:
        // Width in proportion to the percentage, truncated: 243 pixels at 50% give 121.
        bar = QRect(r.left(), r.top(), r.width() * pct / 100, r.height());
        break;
    case gkVerticalBar: {
        const int h = r.height() * pct / 100;
        // The bar grows upwards from the bottom; the +1 is needed because QRect::bottom() is the
        // last row inside the rectangle.
        bar = QRect(r.left(), r.bottom() - h + 1, r.width(), h);
        break;
    }
    case gkPie: {
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(m_fore);
        p.setPen(Qt::NoPen);
        // Qt measures angles in sixteenths of a degree from three o'clock; starting at 90 degrees
        // and using a negative span sweeps clockwise from twelve o'clock, so 25% is -1440, a
        // quarter turn.
        p.drawPie(r.adjusted(1, 1, -1, -1), 90 * 16, -pct * 360 * 16 / 100);
        break;
    }
    case gkNeedle: {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(m_fore);
        const QPointF centre(r.center().x(), r.bottom());
        // 0% points the needle left (angle pi) and 100% right (angle 0); the y offset is negated
        // because screen y grows downwards.
        const double angle = M_PI * (1.0 - pct / 100.0);
        const double radius = qMin(r.width() / 2.0, double(r.height()));
        p.drawLine(centre, centre + QPointF(radius * qCos(angle), -radius * qSin(angle)));
        break;
    }
    case gkText:
        break;
    }

    // Pie, needle and text leave the bar empty, so for them nothing is filled here and the text is
    // not inverted.
    if (!bar.isEmpty())
        p.fillRect(bar, m_fore);
    if (!m_showText)
        return;
    // The text is written in the bar's colour over the background and in the
    // background's colour over the bar.
    p.setPen(m_fore);
    p.drawText(r, Qt::AlignCenter, text);
    if (!bar.isEmpty()) {
        p.save();
        // Clipping to the bar redraws only the covered part of the text, in the background colour.
        p.setClipRect(bar);
        p.setPen(m_back);
        p.drawText(r, Qt::AlignCenter, text);
        p.restore();
    }
}
