#pragma once
// A combo box that also accepts typing. Backspace or Delete empties the
// whole field; the first key typed into an empty field opens the list.
#include <QComboBox>

#include <functional>

class QKeyEvent;

class TCombo2Box : public QComboBox {
    Q_OBJECT
public:
    explicit TCombo2Box(QWidget* parent = nullptr);

    // Backspace and Delete empty the field (default on).
    bool AllowClearKey = true;
    // A key typed into the empty field first opens the list (default on).
    bool AutoDropDown = true;
    // Kept for callers that set them; they change nothing here.
    bool CaseSensitive = true;
    bool ExitOnTab = true;
    bool InputPresorted = true;
    QString Delimiter = QStringLiteral("|");
    // Called once after the items are loaded (loadItems), when set.
    std::function<void(TCombo2Box*)> OnBuildList;

    // Width of the dropped list in pixels; -1 (the default): as wide as the box.
    int DroppedWidth() const { return m_droppedWidth; }
    void setDroppedWidth(int width) { m_droppedWidth = width; }

    // Replaces the list. With no items the box is an entry field whose list
    // button opens nothing.
    void loadItems(const QStringList& items);

    void showPopup() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The handling of a key, whichever of the box, its field and its list
    // received it; true when the key is used up.
    bool handleKey(QObject* receiver, QKeyEvent* key);
    // Highlights in the open list the first entry that begins with the text.
    void highlightTyped();
    int m_droppedWidth = -1;
};
