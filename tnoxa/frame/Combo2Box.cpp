#include "Combo2Box.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QLineEdit>

TCombo2Box::TCombo2Box(QWidget* parent) : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    lineEdit()->installEventFilter(this);
    view()->installEventFilter(this);
}

void TCombo2Box::loadItems(const QStringList& items)
{
    const QString text = currentText();
    clear();
    addItems(items);
    setEditText(text);
    // Without items there is nothing to drop down.
    setStyleSheet(items.isEmpty() ? QStringLiteral("QComboBox::drop-down { width: 0px; border: 0px; } "
                                                   "QComboBox::down-arrow { image: none; }")
                                  : QString());
    if (OnBuildList) OnBuildList(this);
}

void TCombo2Box::showPopup()
{
    if (count() == 0) return;
    if (m_droppedWidth >= 0) view()->setMinimumWidth(m_droppedWidth);
    QComboBox::showPopup();
}

bool TCombo2Box::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress) return QComboBox::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (watched == lineEdit()) {
        if (AllowClearKey && (key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete)) {
            lineEdit()->selectAll();
            lineEdit()->del(); // empties the field and tells the listeners
        } else if (AutoDropDown && lineEdit()->text().isEmpty() && !key->text().isEmpty()) {
            showPopup();
        }
        return false; // the key is then handled as usual
    }
    if (watched == view() && !key->text().isEmpty() && key->text().at(0).isPrint()) {
        // Typing goes on in the field while the list is open.
        lineEdit()->insert(key->text());
        return true;
    }
    return QComboBox::eventFilter(watched, event);
}
