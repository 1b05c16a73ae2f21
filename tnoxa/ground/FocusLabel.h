#pragma once
// A caption beside an input control: clicking it puts the focus into the
// control, and it can carry its enabled and visible state over to it.
#include <QLabel>

class TFocusLabel : public QLabel {
    Q_OBJECT
    Q_PROPERTY(bool LinkEnabled READ LinkEnabled WRITE setLinkEnabled)
    Q_PROPERTY(bool LinkVisibility READ LinkVisibility WRITE setLinkVisibility)
public:
    explicit TFocusLabel(const QString& text = {}, QWidget* parent = nullptr);

    // The associated control (the label's buddy).
    void setFocusControl(QWidget* control) { setBuddy(control); }
    QWidget* focusControl() const { return buddy(); }

    // When set, enabling or disabling the label does the same to the control.
    bool LinkEnabled() const { return m_linkEnabled; }
    void setLinkEnabled(bool on) { m_linkEnabled = on; }
    // When set (the default), showing or hiding the label does the same to
    // the control.
    bool LinkVisibility() const { return m_linkVisibility; }
    void setLinkVisibility(bool on) { m_linkVisibility = on; }

    void setVisible(bool visible) override;

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool m_linkEnabled = false;
    bool m_linkVisibility = true;
};
