#include "Combo2Box.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>

TCombo2Box::TCombo2Box(QWidget* parent) : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    // A key reaches the field, the box itself or, while the list is open,
    // the list, depending on how the focus arrived: each of them passes by
    // the same handling.
    installEventFilter(this);
    lineEdit()->installEventFilter(this);
    view()->installEventFilter(this);
    // While the list is open it highlights the first entry that begins
    // with what is typed (none when no entry does).
    connect(lineEdit(), &QLineEdit::textChanged, this, [this] {
        if (view()->isVisible()) highlightTyped();
    });
}

void TCombo2Box::highlightTyped()
{
    const QString text = lineEdit()->text();
    int row = -1;
    for (int i = 0; i < count() && !text.isEmpty(); ++i)
        if (itemText(i).startsWith(text, Qt::CaseInsensitive)) {
            row = i;
            break;
        }
    view()->setCurrentIndex(row < 0 ? QModelIndex() : model()->index(row, modelColumn(), rootModelIndex()));
}

void TCombo2Box::loadItems(const QStringList& items)
{
    const QString text = currentText();
    clear();
    addItems(items);
    setEditText(text);
    // Without items the list button keeps its look and opens nothing.
    if (OnBuildList) OnBuildList(this);
}

void TCombo2Box::showPopup()
{
    if (count() == 0) return;
    if (m_droppedWidth >= 0) view()->setMinimumWidth(m_droppedWidth);
    QComboBox::showPopup();
    // The list opens on what is typed, not on an entry chosen before.
    highlightTyped();
}

bool TCombo2Box::handleKey(QObject* receiver, QKeyEvent* key)
{
    QLineEdit* field = lineEdit();
    if (receiver == view()) {
        switch (key->key()) {
        case Qt::Key_Tab:
        case Qt::Key_Backtab: {
            // The open list does not keep the focus: Tab and Shift+Tab leave
            // the box with what is typed.
            hidePopup();
            QKeyEvent move(QEvent::KeyPress, key->key(), key->modifiers(), key->text());
            QCoreApplication::sendEvent(field, &move);
            return true;
        }
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Enter takes the entry highlighted in the list; with none
            // highlighted it closes the list and keeps what is typed.
            if (view()->currentIndex().isValid()) return false;
            hidePopup();
            return true;
        default:
            break;
        }
    }
    if (AllowClearKey && (key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete)) {
        field->selectAll();
        field->del(); // empties the field and tells the listeners
        return true;  // nothing is left for the key to do
    }
    const QString text = key->text();
    const bool printable = !text.isEmpty() && text.at(0).isPrint() && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    if (!printable) return false;
    if (AutoDropDown && field->text().isEmpty() && !view()->isVisible()) showPopup();
    if (receiver == field) return false; // the key is then handled as usual
    // Typing goes on in the field while the list is open or when the box
    // itself got the key.
    field->insert(text);
    return true;
}

bool TCombo2Box::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && (watched == this || watched == lineEdit() || watched == view()))
        if (handleKey(watched, static_cast<QKeyEvent*>(event))) return true;
    return QComboBox::eventFilter(watched, event);
}
