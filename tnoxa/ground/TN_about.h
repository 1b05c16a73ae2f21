#pragma once
// The about box: product, release and build, notice, machine code, and a
// continuously scrolling credits text. Shown without border as the splash
// window at start and modally from the Help menus.
#include <QDialog>
#include <QStringList>
#include <QTimer>

class QLabel;
class QPushButton;
class QFrame;

// A text box whose lines scroll upwards without end.
class TScrollingText : public QWidget {
    Q_OBJECT
public:
    explicit TScrollingText(QWidget* parent = nullptr);
    void setLines(const QStringList& lines);
    const QStringList& lines() const { return m_lines; }
    void setActive(bool on);
    bool active() const { return m_timer.isActive(); }
    int offset() const { return m_offset; }
    // One step of the scroll (one pixel).
    void step();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList m_lines;
    QTimer m_timer;
    int m_offset = 0;
};

class TfrmAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAboutBox(QWidget* parent = nullptr);

    // Splash use: no border, no OK button and no machine code, sized to
    // the panel plus 4 pixels on each side.
    void makeSplash();

    QFrame* Panel1 = nullptr;
    QLabel* ProgramIcon = nullptr;
    QLabel* ProductName2 = nullptr;
    QLabel* VersionLabel = nullptr;
    QLabel* Copyright = nullptr;
    QLabel* ReleaseType = nullptr;
    QLabel* MachineCode = nullptr;
    QPushButton* OKButton = nullptr;
    TScrollingText* jstPoweredBy = nullptr;
};

// The credits file next to the program.
inline constexpr const char* kPoweredByFile = "PoweredBy.Txt";
