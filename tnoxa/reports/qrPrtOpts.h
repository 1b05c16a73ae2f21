#pragma once
// The "Printer Setup" window: which installed printer serves reports, pull
// tickets and registration certificates, and fee noting forms.
#include "cOxaPrinters.h"

#include <QDialog>

#include <functional>

class QGroupBox;
class QPushButton;

class TfrmPrinterSetup : public QDialog {
    Q_OBJECT
public:
    explicit TfrmPrinterSetup(QWidget* parent = nullptr);
    ~TfrmPrinterSetup() override;

    static constexpr int HelpContext = 455;
    static constexpr int HelpTopic = 5060; // the "&Help" button's request: the help page

    // True once a box was left with another printer than it was entered with.
    bool Modified() const { return m_modified; }

    // Starts the print system's own printer settings: the printer settings
    // tool when it is installed, else the print server's printer page in the
    // browser. Returns false when nothing could be started.
    static bool StartPrinterSettings();
    // Tests replace what "Control &Panel" starts; an empty one restores it.
    using TLauncher = std::function<bool()>;
    static TLauncher SetControlPanelLauncher(TLauncher launcher);

    TPrinterCombo* cbReportsPrinter = nullptr;
    TPrinterCombo* cbPullTicketPrinter = nullptr;
    TPrinterCombo* cbFeeNotingPrinter = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;
    QPushButton* cmdControlPanel = nullptr;
    QPushButton* cmdHelp = nullptr;

public slots:
    void cmdOKClick();
    void cmdCancelClick();
    void cmdControlPanelClick();
    void cmdHelpClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Every way of closing (Cancel, Esc, the title bar) asks first when a
    // change would be lost.
    void done(int result) override;

private:
    QGroupBox* addGroup(const QString& caption, const QString& name, int top, TPrinterCombo*& combo,
                        const QString& comboName);
    void noteLeaving(TPrinterCombo* combo);
    TPrinterCombo* combo(int setting) const;

    bool m_modified = false;
    QString m_entered; // the text of the box being edited, as it was entered
    TPrinterCombo* m_current = nullptr;
};

// The window while it exists.
extern TfrmPrinterSetup* frmPrinterSetup;

// Shows the window modally; it is freed when it closes.
void ShowPrinterSetup(QWidget* parent);
