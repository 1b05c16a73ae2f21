/*
 * Keeps in an INI file which installed printer, paper source and copy count serve each printing
 * purpose, and applies them to a QPrinter. Each TOxaPrinterSetting reads or writes its
 * "PrinterSetting<n>" section through a new TLumIniFile on every call. GetPrinterSetting hands out
 * one process-wide object held by shared() and switches its section on every call, so a pointer
 * kept from an earlier call follows the latest purpose asked for. ReleasePrinterSetting frees that
 * object, and the next GetPrinterSetting builds it again from the application's current folders.
 */
#include "cOxaPrinters.h"

#include <CAppl.h>
#include <CMsgDlg.h>
#include <cIniFiles.h>

#include <QPrinter>
#include <QPrinterInfo>

#include <memory>

namespace {

const QString kPrinterName = QStringLiteral("PrinterName");
const QString kPaperIndex = QStringLiteral("PaperIndex");
const QString kCopies = QStringLiteral("Copies");

// The settings file through the suite's INI store (no legacy values).
TLumIniFile iniOf(const QString& fileName) { return TLumIniFile(fileName, QString(), QString()); }

// A function-local static, so the object can be created lazily by GetPrinterSetting and reset by
// ReleasePrinterSetting.
std::unique_ptr<TOxaPrinterSetting>& shared()
{
    static std::unique_ptr<TOxaPrinterSetting> p;
    return p;
}

} // namespace

QString PrinterSettingsFileName(const QString& dataRoot, const QString& programFileName)
{
    QString root = dataRoot;
    // A separator is added only to a non-empty root that lacks one, so an empty root gives a name
    // relative to the current folder; root "/data" with program "tnoxa" gives
    // "/data/TNPrinter.INI".
    if (!root.isEmpty() && !root.endsWith(QLatin1Char('/'))) root += QLatin1Char('/');
    return root + programFileName.left(2).toUpper() + QStringLiteral("Printer.INI");
}

QStringList InstalledPrinterNames() { return QPrinterInfo::availablePrinterNames(); }

QString SelectedPrinterName() { return QPrinterInfo::defaultPrinterName(); }

TOxaPrinterSetting::TOxaPrinterSetting(const QString& fileName, int setting) : m_fileName(fileName)
{
    SetSetting(setting);
}

void TOxaPrinterSetting::SetSetting(int setting)
{
    m_setting = setting;
    // Setting 3, for example, reads and writes section "PrinterSetting3".
    m_section = QStringLiteral("PrinterSetting") + QString::number(setting);
}

QString TOxaPrinterSetting::PrinterName() const
{
    // The fallback for a missing key is the default printer's name, which is itself empty without
    // a print server.
    return iniOf(m_fileName).ReadValue(kPrinterName, vkText, SelectedPrinterName(), m_section).toString();
}

void TOxaPrinterSetting::WritePrinterName(const QString& name)
{
    iniOf(m_fileName).WriteValue(kPrinterName, name, m_section, vkText);
}

int TOxaPrinterSetting::PaperIndex() const
{
    return iniOf(m_fileName).ReadValue(kPaperIndex, vkInteger, 0, m_section).toInt();
}

int TOxaPrinterSetting::Copies() const { return iniOf(m_fileName).ReadValue(kCopies, vkInteger, 1, m_section).toInt(); }

int TOxaPrinterSetting::PrinterIndex() const
{
    const QStringList printers = InstalledPrinterNames();
    const auto position = [&](const QString& name) {
        for (int i = 0; i < printers.size(); ++i)
            if (printers[i].compare(name, Qt::CaseInsensitive) == 0) return i;
        return -1;
    };
    const QString name = PrinterName();
    // Only an empty stored name shows the message; a stored name that is no longer installed
    // returns -1 without a word.
    if (!name.isEmpty()) return position(name);
    MsgOk(QStringLiteral("Printer was not defined.  Selecting default pritner."), lum::MsgType::Information);
    return position(SelectedPrinterName());
}

void TOxaPrinterSetting::ApplyTo(QPrinter& printer) const
{
    const int index = PrinterIndex();
    const QStringList printers = InstalledPrinterNames();
    // An index of -1 falls back to the default printer; the list is read a second time here, so a
    // printer vanishing between the two reads also lands on the default.
    const QString name = index >= 0 && index < printers.size() ? printers[index] : SelectedPrinterName();
    // Only a native printer takes a name, so a printer set to PDF output keeps it; an empty name
    // leaves the printer's own choice.
    if (!name.isEmpty() && printer.outputFormat() == QPrinter::NativeFormat) printer.setPrinterName(name);

    // 0 leaves the paper source to the printer; another index names a
    // source in the print system's own numbering (1 lower tray, 2 middle,
    // 3 manual feed, ...). Indexes beyond those are ignored.
    const int paper = PaperIndex();
    if (paper > 0 && paper <= QPrinter::LastPaperSource) printer.setPaperSource(QPrinter::PaperSource(paper));
    // A count of 0 or less in the file still prints one copy.
    printer.setCopyCount(std::max(1, Copies()));
}

TOxaPrinterSetting* GetPrinterSetting(int n)
{
    auto& p = shared();
    if (!p) {
        const QString root = LumApp ? LumApp->DataRoot : QString();
        const QString program = LumApp ? LumApp->ProgramFileName : QStringLiteral("tnoxa");
        // The file name is fixed when the object is created, so later folder changes count only
        // after ReleasePrinterSetting; without an application object it is "TNPrinter.INI" in the
        // current folder.
        p = std::make_unique<TOxaPrinterSetting>(PrinterSettingsFileName(root, program), n);
    }
    p->SetSetting(n);
    return p.get();
}

void ReleasePrinterSetting() { shared().reset(); }

TPrinterCombo::TPrinterCombo(QWidget* parent) : QComboBox(parent)
{
    addItems(InstalledPrinterNames());
    // Nothing is selected at first, so PrinterName reads empty until SetPrinterName picks an item.
    setCurrentIndex(-1);
}

QString TPrinterCombo::PrinterName() const { return currentIndex() < 0 ? QString() : currentText(); }

void TPrinterCombo::SetPrinterName(const QString& name)
{
    int index = findText(name, Qt::MatchFixedString); // whole text, without regard to case
    // When neither the name nor the default printer is listed, index -1 clears the selection.
    if (index < 0) index = findText(SelectedPrinterName(), Qt::MatchFixedString);
    setCurrentIndex(index);
}
