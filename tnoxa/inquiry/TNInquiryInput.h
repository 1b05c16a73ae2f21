#pragma once
// The inquiry entry window: one inquiry at a time by VIN, by tag (plate and
// plate class) or by driver licence number, with its control number. It
// validates the entry, proposes control numbers for companies that number
// automatically, refuses duplicates, writes the row and stays open for the
// next entry.
#include "InquiryContext.h"

#include <TableDb.h>

#include <QDialog>
#include <QVariant>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolBar;
class TdmTNLumData;

class TFrmTNInquiryInput : public QDialog {
    Q_OBJECT
public:
    enum class Mode { New, Edit };
    enum class Kind { None, VIN, LIC, DLN };

    // In edit mode the window works on the list view's current row.
    TFrmTNInquiryInput(TdmTNLumData& data, Mode mode, const TInquiryContext& context, QWidget* parent = nullptr);
    ~TFrmTNInquiryInput() override;

    Mode mode() const { return m_mode; }
    Kind kind() const { return m_kind; }

    // The tool bar's icon size and captions from the settings.
    void UpdateButtons();

    // The next free control number of the company from `start` on: after
    // 99999999 comes 1. Empty when every number is taken.
    QString NextFreeControl(qint64 start);

    // The characters of the text outside A-Z, 0-9 and the blank, each once
    // per occurrence.
    static QStringList InvalidCharacters(const QString& text);

public slots:
    void sbNewClick();
    void sbSaveInquiryClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildWindow();
    void fillClasses();
    void setKind(Kind kind, bool typed);
    void setSaveEnabled(bool on);
    void focusAfterNew();
    void loadRow();
    // Narrows the input view to the rows whose fields hold the values and
    // stands on the first; false when there is none.
    bool narrowInput(const QStringList& fields, const QVariantList& values);
    void controlNumberExit();
    void entryBoxExit(QLineEdit* box);
    void keyReleased(QLineEdit* box);
    bool filterKey(QLineEdit* box, QKeyEvent* key);
    bool companyRow();
    bool companyUsesAutoControl();
    QString companyControl();
    // Takes the company's next control number for the inquiry being saved,
    // inside the company's transaction: the proposed one while it is still
    // this window's to take, else the next free one. Moves Control past it.
    QString claimControl(const QString& proposed);
    // A refused save with a proposed number: the company's Control moves
    // past that number unless another window has moved it meanwhile.
    void advanceRefused(const QString& proposed);
    bool writeRow(const QString& inqId, const QString& value, bool lockCompany, bool claim);
    // True when the inquiry's row is on file under its key (as others read it).
    bool rowOnFile(const QString& inqId, const QString& control);
    void saveFailed(const tabledb::DatabaseError& error);
    QString companyName();
    QString kindValue() const;

    TdmTNLumData& m_data;
    TInquiryContext m_context;
    Mode m_mode;
    Kind m_kind = Kind::None;
    bool m_controlChanged = true;
    bool m_numberProposed = false;
    // The company's Control when the number was proposed, and after this
    // window moved it: while it stands at one of them, nobody else has
    // taken a number since.
    QString m_controlSeen;
    QString m_controlClaimed;
    bool m_shown = false;

    QToolBar* tbInput = nullptr;
    QAction* sbNew = nullptr;
    QAction* sbSaveInquiry = nullptr;
    QAction* sbTransmit = nullptr;
    QAction* sbHelp = nullptr;
    QAction* sbExit = nullptr;
    QLineEdit* txtControlNumber = nullptr;
    QLineEdit* txtVINNumber = nullptr;
    QLineEdit* txtPlate = nullptr;
    QComboBox* cbClassification = nullptr;
    QLineEdit* txtDLN = nullptr;
    QLabel* lblDLN = nullptr;
    QPushButton* cmdSave = nullptr;
};
