#pragma once
// Program-wide values and the settings accessor object.
#include <QString>
#include <QStringList>

#include <stdexcept>

class QComboBox;

// The CompanyId of the current company; 0 for none.
extern int CurrentCompanyId;
// The logged-on user (at most 8 characters); empty for nobody.
extern QString CurrentUserId;

// A list file that cannot be loaded into a combo box.
class EIniLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The only way to read or write a preference or a build text. Stateless:
// every getter reads the settings file (or the string-resource library) and
// every setter writes the file before returning.
class TGlobal {
public:
    // "Defaults"
    int CurrCompany() const;
    void SetCurrCompany(int value);
    // "APPLICATION"
    QString UserID() const;
    void SetUserID(const QString& value);
    QString CMF() const;
    void SetCMF(const QString& value);
    QString HelpURL() const;
    QString SupportURL() const;
    QString ContactURL() const;
    // The database server that keeps the data folder's tables, in libpq's
    // own forms (a URI or "service=name"): section "DataServer", key
    // "Connection"; empty (the default) keeps them as files. "Schema" names
    // the data folder's schema there (default "tnoxa"). No password is ever
    // read from here: libpq finds it in ~/.pgpass, the service file or the
    // environment.
    QString DataServer() const;
    QString DataServerSchema() const;
    // "Settings"
    int InquiryPurgeDays() const;
    void SetInquiryPurgeDays(int value);
    bool LargeButtons() const;
    void SetLargeButtons(bool value);
    bool ButtonCaptions() const;
    void SetButtonCaptions(bool value);
    int MenuLeft() const;
    void SetMenuLeft(int value);
    int MenuTop() const;
    void SetMenuTop(int value);
    int SpeedButtonsLeft() const;
    void SetSpeedButtonsLeft(int value);
    int SpeedButtonsTop() const;
    void SetSpeedButtonsTop(int value);
    int CompanyPanelLeft() const;
    void SetCompanyPanelLeft(int value);
    int CompanyPanelTop() const;
    void SetCompanyPanelTop(int value);
    // The folder a report was last saved to as PDF (empty: none yet).
    QString PdfFolder() const;
    void SetPdfFolder(const QString& value);
    // The entry window offers driver licence inquiries ("Driver License
    // Inquiries=1"); off unless set.
    bool DLNInquiries() const;

    // Build texts of the string-resource library.
    QString ReleaseText() const;    // 19002, capacity 16
    QString VersionNumber() const;  // the release text from its ninth character, at most 7
    QString AccessString() const;   // 19003, capacity 16
    QString MessageVersion() const; // 19005, capacity 27
    QString BuildText() const;      // 19007, capacity 16

    // Fills the combo box from the keys "Item1", "Item2", ... of a section of
    // an INI-format list file, up to the first empty or missing one. Each
    // value "code,description" gives an item that shows the description and
    // carries the code as its data. Throws EIniLoadError ("Control not
    // assigned.", "File not found: " and the path). Always returns false.
    bool LoadComboItems(const QString& listFile, const QString& section, QComboBox* combo) const;
    // The items of such a list as "description<TAB>code" lines.
    static QStringList ComboItems(const QString& listFile, const QString& section);

    // Clears the list and fills it with every LumCode of LumCodes.DB in the
    // data folder. A failing query leaves what was gathered.
    void GetLumCodes(QStringList& list) const;
};

// The instance that the main window creates.
extern TGlobal* Global;

// Puts the data folder's tables on the database server the settings name, if
// they name one. Throws the table engine's error (naming the server) when it
// cannot be reached; the tables stay on that server even so.
void ConnectDataServer();
