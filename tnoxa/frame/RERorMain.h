#pragma once
// The program's main window. This first version carries the start-up steps
// and the status bar; menus, tool bars and the company selector come later.
#include <QLabel>
#include <QMainWindow>
#include <array>

class QStatusBar;

class TfrmRERorMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmRERorMain(QWidget* parent = nullptr);
    ~TfrmRERorMain() override;

    bool LoggedOn = false;

    // Status bar panels: 0 user, 1 empty, 2 hints, 3 date, 4 time.
    QString panelText(int panel) const;
    void setPanelText(int panel, const QString& text);

    void IniRead();
    void IniWrite();
    void PlaceMainWindow();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    QStatusBar* sbMain = nullptr;
    std::array<QLabel*, 5> m_panels{};
};

// The main window of the process; null when none exists.
extern TfrmRERorMain* frmRERorMain;
