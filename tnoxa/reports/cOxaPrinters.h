#pragma once
// Which installed printer serves each of the program's three printing
// purposes, kept in the printer settings file of the data root, and the
// drop-down list of installed printers.
#include <QComboBox>
#include <QString>

class QPrinter;

// Setting numbers.
enum TPrinterPurpose : int {
    ppPullTicket = 1, // pull tickets and registration certificates
    ppFeeNoting = 2,  // fee noting forms
    ppReports = 3,    // the reply reports
};

// The printer settings file of a data root and program file: the data root,
// the program file's first two characters in upper case, "Printer.INI"
// (TNPrinter.INI for the program tnoxa).
QString PrinterSettingsFileName(const QString& dataRoot, const QString& programFileName);

// The printers of the print system, in its order, and its selected
// (default) printer; empty without a print server.
QStringList InstalledPrinterNames();
QString SelectedPrinterName();

// One section "PrinterSetting<n>" of the settings file. The file is opened
// for every single read or write; nothing is cached.
class TOxaPrinterSetting {
public:
    TOxaPrinterSetting(const QString& fileName, int setting);

    const QString& FileName() const { return m_fileName; }
    int Setting() const { return m_setting; }
    const QString& Section() const { return m_section; }
    void SetSetting(int setting);

    // "PrinterName"; the selected printer's name when the key is missing.
    QString PrinterName() const;
    void WritePrinterName(const QString& name);
    int PaperIndex() const; // "PaperIndex", default 0
    int Copies() const;     // "Copies", default 1

    // The remembered printer's position in the installed printers (without
    // regard to case), -1 when it is no longer installed. An empty name shows
    // "Printer was not defined.  Selecting default pritner." and gives the
    // selected printer's position.
    int PrinterIndex() const;

    // Sets the printer (the remembered one; the selected printer when it is
    // gone), the paper source (PaperIndex 0: the printer's choice; otherwise
    // QPrinter's source of that number) and the copy count (at least 1).
    void ApplyTo(QPrinter& printer) const;

private:
    QString m_fileName;
    int m_setting = 0;
    QString m_section;
};

// The program's one settings object switched to setting n; created on first
// use from the folder layout object.
TOxaPrinterSetting* GetPrinterSetting(int n);
// Frees it (at the end of the program, and between tests).
void ReleasePrinterSetting();

// A drop-down list of the installed printers.
class TPrinterCombo : public QComboBox {
    Q_OBJECT
public:
    explicit TPrinterCombo(QWidget* parent = nullptr);

    // The selected item's text; empty when nothing is selected.
    QString PrinterName() const;
    // Selects the item with that text (without regard to case), else the
    // selected printer of the system.
    void SetPrinterName(const QString& name);
};
