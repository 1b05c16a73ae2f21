/*
 * A label that passes its left clicks, its enabled changes and its visibility on to its buddy
 * control, subject to the two link flags.
 */
#include "FocusLabel.h"

#include <QEvent>
#include <QMouseEvent>

TFocusLabel::TFocusLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {}

void TFocusLabel::setVisible(bool visible)
{
    QLabel::setVisible(visible);
    if (m_linkVisibility && buddy()) buddy()->setVisible(visible);
}

void TFocusLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // Only a left-button release inside the label counts, so pressing and dragging off does
    // nothing. A disabled control is not focused, but clicked is still emitted.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        if (QWidget* control = buddy(); control && control->isEnabled()) control->setFocus(Qt::MouseFocusReason);
        emit clicked();
    }
    QLabel::mouseReleaseEvent(event);
}

void TFocusLabel::changeEvent(QEvent* event)
{
    // The buddy follows the label's effective enabled state, which also changes when a parent is
    // enabled or disabled.
    if (event->type() == QEvent::EnabledChange && m_linkEnabled && buddy()) buddy()->setEnabled(isEnabled());
    QLabel::changeEvent(event);
}
