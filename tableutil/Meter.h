#pragma once
// A progress gauge: a bar (or a pie, a needle, or the percentage alone) with
// the percentage written over it, inverted where the bar covers it.
#include <QColor>
#include <QWidget>

class TMeter : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int Progress READ Progress WRITE setProgress)
public:
    enum TGaugeKind { gkText, gkHorizontalBar, gkVerticalBar, gkPie, gkNeedle };
    enum TBorderStyle { bsNone, bsSingle };

    explicit TMeter(QWidget* parent = nullptr);

    int MinValue() const { return m_min; }
    int MaxValue() const { return m_max; }
    int Progress() const { return m_progress; }
    TGaugeKind Kind() const { return m_kind; }
    bool ShowText() const { return m_showText; }
    TBorderStyle BorderStyle() const { return m_border; }
    QColor ForeColor() const { return m_fore; }
    QColor BackColor() const { return m_back; }

    // Raise ETUtilityError "Value must be between %d and %d" when the range
    // would turn over (unless the meter is being loaded).
    void setMinValue(int value);
    void setMaxValue(int value);
    // Clamped to the range; repaints only when the percentage changes.
    void setProgress(int value);
    void setKind(TGaugeKind kind);
    void setShowText(bool show);
    void setBorderStyle(TBorderStyle style);
    void setForeColor(const QColor& c);
    void setBackColor(const QColor& c);
    // While loading, the range checks are off (the values arrive one by one).
    void setLoading(bool loading) { m_loading = loading; }

    // (Progress - MinValue) * 100 / (MaxValue - MinValue), truncated; 0 for
    // an empty range.
    int PercentDone() const;
    // Number of repaints asked for since creation (lets a caller see that a
    // change of progress that leaves the percentage alone costs nothing).
    int repaintRequests() const { return m_repaints; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void changed();
    int m_min = 0;
    int m_max = 100;
    int m_progress = 0;
    TGaugeKind m_kind = gkHorizontalBar;
    bool m_showText = true;
    TBorderStyle m_border = bsSingle;
    QColor m_fore = Qt::black;
    QColor m_back = Qt::white;
    bool m_loading = false;
    int m_repaints = 0;
};
