// The inquiry entry window: typing rules, the save order with its messages,
// automatic control numbers and the switch to editing an existing inquiry.
#include "InquiryFixture.h"

#include <TNInquiryInput.h>

#include <Clock.h>
#include <MessageBox.h>
#include <Desk.h>
#include <Mnemonics.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

namespace {

class InquiryInput : public InquiryWorld {
protected:
    std::unique_ptr<TFrmTNInquiryInput> open(TFrmTNInquiryInput::Mode mode = TFrmTNInquiryInput::Mode::New) {
        auto w = std::make_unique<TFrmTNInquiryInput>(*data, mode, context);
        w->show();
        QApplication::setActiveWindow(w.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(w.get()));
        return w;
    }
    static QLineEdit* box(QWidget* w, const char* name) {
        auto* b = w->findChild<QLineEdit*>(QString::fromLatin1(name));
        EXPECT_NE(b, nullptr) << name;
        return b;
    }
    // The Save action (a key typed in the window enables it).
    static void save(TFrmTNInquiryInput* w) { w->sbSaveInquiryClick(); }
    // Moves the focus as the Tab key does and lets deferred moves happen.
    static void focus(QWidget* target) {
        target->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
    }
};

} // namespace

TEST_F(InquiryInput, TypedVinIsFilteredUpperCasedAndSavedWithItsBookkeeping) {
    lum::FixedClock clock(QDateTime(QDate(2026, 3, 9), QTime(10, 30)));
    lum::ScriptedMessages boxes;
    auto w = open();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Vuzidedod Ozozivi Input Window"));
    QLineEdit* control = box(w.get(), "txtControlNumber");
    QLineEdit* vin = box(w.get(), "txtVINNumber");
    QLineEdit* plate = box(w.get(), "txtPlate");
    EXPECT_FALSE(w->findChild<QPushButton*>(QStringLiteral("cmdSave"))->isEnabled());

    focus(control);
    QTest::keyClicks(control, QStringLiteral("a-1 2"));
    EXPECT_EQ(control->text(), QStringLiteral("A12")); // no blank, no punctuation
    EXPECT_TRUE(w->findChild<QPushButton*>(QStringLiteral("cmdSave"))->isEnabled());
    focus(vin);
    QTest::keyClicks(vin, QStringLiteral("1zka6u5wxbe929328"));
    EXPECT_EQ(vin->text(), QStringLiteral("1ZKA6U5WXBE929328"));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Vuzidedod Ozozivi - by Vehicle Identification Number "));
    EXPECT_FALSE(plate->isEnabled());
    EXPECT_EQ(w->kind(), TFrmTNInquiryInput::Kind::VIN);

    w->findChild<QPushButton*>(QStringLiteral("cmdSave"))->click();
    EXPECT_TRUE(boxes.boxes().empty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(inquiryField(QStringLiteral("A12"), "InqID"), QStringLiteral("VIN:1ZKA6U5WXBE929328"));
    EXPECT_EQ(inquiryField(QStringLiteral("A12"), "S2VIN"), QStringLiteral("1ZKA6U5WXBE929328"));
    EXPECT_EQ(inquiryField(QStringLiteral("A12"), "S3Request"), QStringLiteral("1ZKA6U5WXBE929328"));
    EXPECT_EQ(inquiryField(QStringLiteral("A12"), "S3ReferenceNumber"), QStringLiteral("A12"));
    EXPECT_EQ(inquiryField(QStringLiteral("A12"), "DisplayType"), QStringLiteral("VIN"));
    EXPECT_EQ(inquiryField(QStringLiteral("A12"), "InqRecordPrinted"), QStringLiteral("No"));
    EXPECT_EQ(inquiryField(QStringLiteral("A12"), "CompanyCode"), QStringLiteral("1"));
    EXPECT_EQ(inquiryField(QStringLiteral("A12"), "UserID"), QStringLiteral("CLERK"));
    EXPECT_EQ(inquiryField(QStringLiteral("A12"), "MachineCode"), context.MachineCode);
    EXPECT_EQ(inquiryField(QStringLiteral("A12"), "StateCode"), QStringLiteral("TN"));
    EXPECT_EQ(inquiryField(QStringLiteral("A12"), "InqRecordCreateDate"), QStringLiteral("2026-03-09"));
    // Ready for the next entry.
    EXPECT_EQ(control->text(), QString());
    EXPECT_EQ(vin->text(), QString());
    EXPECT_EQ(w->mode(), TFrmTNInquiryInput::Mode::New);
}

TEST_F(InquiryInput, TagIsStoredCutToTenWithItsClass) {
    lum::ScriptedMessages boxes;
    auto w = open();
    focus(box(w.get(), "txtControlNumber"));
    QTest::keyClicks(box(w.get(), "txtControlNumber"), QStringLiteral("7"));
    QLineEdit* plate = box(w.get(), "txtPlate");
    focus(plate);
    QTest::keyClicks(plate, QStringLiteral("pkn9324abcdef"));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Vuzidedod Ozozivi - by Tag "));
    auto* classes = w->findChild<QComboBox*>(QStringLiteral("cbClassification"));
    ASSERT_GT(classes->count(), 1);
    classes->setCurrentIndex(1);
    save(w.get());
    EXPECT_TRUE(boxes.boxes().empty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(inquiryField(QStringLiteral("7"), "S2PlateNumber"), QStringLiteral("PKN9324ABC"));
    EXPECT_EQ(inquiryField(QStringLiteral("7"), "InqID"), QStringLiteral("LIC:PKN9324ABCDEF"));
    EXPECT_EQ(inquiryField(QStringLiteral("7"), "S2PlatetypeColor"), classes->itemText(1).left(4).trimmed());
    EXPECT_EQ(inquiryField(QStringLiteral("7"), "S2VIN"), QString());
}

// Each refusal names what is wrong and writes nothing.
TEST_F(InquiryInput, RefusedSavesShowTheirMessages) {
    struct Case {
        const char* control;
        const char* vin; // pasted, so not filtered by the keys
        const char* message;
    } cases[] = {
        {"", "", "Control Number can not be blank. Please enter Control Number."},
        {"5", "", "The License, Tag or VIN Number is required for a Inquiry."},
        {"5", "AB-C.D", "Invalid character (-, .) in one or more field!"},
        {"5", "1ZK A6U5", nullptr}, // an inner blank is accepted
    };
    for (const Case& c : cases) {
        lum::ScriptedMessages boxes;
        auto w = open();
        box(w.get(), "txtControlNumber")->setText(QString::fromLatin1(c.control));
        if (*c.vin) {
            QLineEdit* vin = box(w.get(), "txtVINNumber");
            vin->setText(QString::fromLatin1(c.vin));
            emit vin->textEdited(vin->text());
        }
        save(w.get());
        if (c.message) {
            ASSERT_EQ(boxes.boxes().size(), 1u) << c.vin;
            EXPECT_EQ(boxes.boxes()[0].text, QString::fromLatin1(c.message));
            EXPECT_EQ(inquiryCount(), 0);
        } else {
            EXPECT_TRUE(boxes.boxes().empty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
            EXPECT_EQ(inquiryField(QStringLiteral("5"), "S2VIN"), QStringLiteral("1ZK A6U5"));
        }
    }
}

// Also after a print has left the find view on another inquiry.
TEST_F(InquiryInput, DuplicateMessageNamesControlCompanyAndPrintDay) {
    addInquiry(QStringLiteral("VIN:1ZKA6U5WXBE929328"), QStringLiteral("44"), QStringLiteral("CLERK"), {}, "Yes");
    tabledb::execSql(dataDir(), QStringLiteral("UPDATE \"LumInquiry.DB\" SET InqRecordPrintedDate = ?"),
                     {QDate(2026, 2, 3)});
    addInquiry(QStringLiteral("VIN:1HGCM82633A004352"), QStringLiteral("45"));
    data->LumInquiryFindTbl.setFilters({{"StateCode", "TN"}, {"ControlNbr", "45"}});
    data->LumInquiryFindTbl.open();
    lum::ScriptedMessages boxes;
    auto w = open();
    box(w.get(), "txtControlNumber")->setText(QStringLiteral("44"));
    QLineEdit* vin = box(w.get(), "txtVINNumber");
    vin->setText(QStringLiteral("1ZKA6U5WXBE929328"));
    emit vin->textEdited(vin->text());
    save(w.get());
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].type, lum::MsgType::Plain);
    EXPECT_EQ(boxes.boxes()[0].text,
              QStringLiteral("Inquiry record exists on file for (1ZKA6U5WXBE929328)\n\r\n\rControl # : 44\n\r"
                             "Company : DEMO MOTORS\n\rPrinted ....: ") +
                  QLocale().toString(QDate(2026, 2, 3), QLocale::ShortFormat));
    EXPECT_EQ(inquiryCount(), 2);
}

// Proposed numbers skip the company's used ones and wrap after 99999999; a
// refused save has already moved the company's number on, once.
TEST_F(InquiryInput, AutomaticControlNumbersWrapAndAdvanceOnce) {
    numberAutomaticallyFrom(QStringLiteral("99999999"));
    addInquiry(QStringLiteral("VIN:A"), QStringLiteral("99999999"));
    addInquiry(QStringLiteral("VIN:B"), QStringLiteral("1"));
    lum::ScriptedMessages boxes;
    auto w = open();
    QLineEdit* control = box(w.get(), "txtControlNumber");
    EXPECT_EQ(control->text(), QStringLiteral("2"));

    save(w.get()); // no VIN: refused
    save(w.get());
    ASSERT_EQ(boxes.boxes().size(), 2u);
    EXPECT_EQ(boxes.boxes()[0].text, QStringLiteral("The License, Tag or VIN Number is required for a Inquiry."));
    EXPECT_EQ(companyControl(), QStringLiteral("3"));

    // The last number of the range hands 1 on to the company, never a cut
    // nine-digit number.
    tabledb::execSql(dataDir(), QStringLiteral("DELETE FROM \"LumInquiry.DB\" WHERE ControlNbr = '99999999'"));
    tabledb::execSql(dataDir(), QStringLiteral("UPDATE \"Company.DB\" SET Control = ?"), {QStringLiteral("99999999")});
    data->LumCompanyTbl.refresh();
    w->sbNewClick();
    EXPECT_EQ(control->text(), QStringLiteral("99999999"));
    QLineEdit* vin = box(w.get(), "txtVINNumber");
    vin->setText(QStringLiteral("1ZKA6U5WXBE929328"));
    emit vin->textEdited(vin->text());
    save(w.get());
    EXPECT_EQ(companyControl(), QStringLiteral("1"));
    EXPECT_EQ(control->text(), QStringLiteral("2")); // 1 is taken
}

// Leaving the control number box on a number the company already uses opens
// that inquiry, whoever entered it; saving records this clerk and workstation.
TEST_F(InquiryInput, ExistingControlNumberSwitchesToEditing) {
    addInquiry(QStringLiteral("VIN:OLDVIN1"), QStringLiteral("88"), QStringLiteral("OTHER"), QStringLiteral("FFFF0000"));
    lum::ScriptedMessages boxes;
    auto w = open();
    QLineEdit* control = box(w.get(), "txtControlNumber");
    QLineEdit* vin = box(w.get(), "txtVINNumber");
    focus(control);
    QTest::keyClicks(control, QStringLiteral("88"));
    focus(box(w.get(), "txtPlate"));
    EXPECT_EQ(w->mode(), TFrmTNInquiryInput::Mode::Edit);
    EXPECT_EQ(vin->text(), QStringLiteral("OLDVIN1"));
    EXPECT_FALSE(w->findChild<QPushButton*>(QStringLiteral("cmdSave"))->isEnabled());
    EXPECT_TRUE(vin->hasFocus());

    QTest::keyClicks(vin, QStringLiteral("2"));
    save(w.get());
    EXPECT_TRUE(boxes.boxes().empty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(inquiryCount(), 1);
    EXPECT_EQ(inquiryField(QStringLiteral("88"), "InqID"), QStringLiteral("VIN:OLDVIN12"));
    EXPECT_EQ(inquiryField(QStringLiteral("88"), "UserID"), QStringLiteral("CLERK"));
    EXPECT_EQ(inquiryField(QStringLiteral("88"), "MachineCode"), context.MachineCode);
}

// An edit that would give the row the key of another one is refused with
// the system's message; the row keeps what it had and nothing stays pending.
TEST_F(InquiryInput, FailedWriteLeavesTheTableAsItWas) {
    addInquiry(QStringLiteral("VIN:FIRST"), QStringLiteral("10"));
    addInquiry(QStringLiteral("VIN:SECOND"), QStringLiteral("10"));
    data->LumInquiryTbl.open();
    ASSERT_TRUE(data->LumInquiryTbl.locate({QStringLiteral("InqID")}, {QStringLiteral("VIN:SECOND")}));
    lum::ScriptedMessages boxes;
    auto w = open(TFrmTNInquiryInput::Mode::Edit);
    QLineEdit* vin = box(w.get(), "txtVINNumber");
    EXPECT_EQ(vin->text(), QStringLiteral("SECOND"));
    vin->setText(QStringLiteral("FIRST"));
    emit vin->textEdited(vin->text());
    save(w.get());
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text,
              QStringLiteral("This inquiry already exists. Try looking into either Printed Inquiry or non-Printed Inquiry"));
    EXPECT_EQ(data->LumInquiryInputTbl.state(), tabledb::TableState::Browse);
    const auto rows =
        tabledb::execSql(dataDir(), QStringLiteral("SELECT InqID FROM \"LumInquiry.DB\" ORDER BY InqID")).rows;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0].toString(), QStringLiteral("VIN:FIRST"));
    EXPECT_EQ(rows[1][0].toString(), QStringLiteral("VIN:SECOND"));
}

TEST_F(InquiryInput, EnteringVinBeforeControlNumberIsTurnedBack) {
    lum::ScriptedMessages boxes;
    auto w = open();
    focus(box(w.get(), "txtVINNumber"));
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, QStringLiteral("Please Enter Control Number before entering Vin Number."));
    EXPECT_TRUE(box(w.get(), "txtControlNumber")->hasFocus());
}

// A clerk who never touches the mouse: Enter moves on from box to box, and
// Alt+S saves; two inquiries in a row, a VIN and a tag.
TEST_F(InquiryInput, KeyboardAloneEntersAVinAndATag) {
    lum::ScriptedMessages boxes;
    auto w = open();
    EXPECT_EQ(SharedMnemonics(w.get()), QStringList{});
    QLineEdit* control = box(w.get(), "txtControlNumber");
    ASSERT_EQ(desk::focused(), control);
    EXPECT_FALSE(box(w.get(), "txtDLN")->isVisibleTo(w.get())); // licence inquiries are not offered
    auto type = [](const QString& text) {
        desk::type(text);
        desk::key(Qt::Key_Return);
    };
    type(QStringLiteral("301"));
    EXPECT_EQ(desk::focused(), box(w.get(), "txtVINNumber"));
    desk::type(QStringLiteral("1zka6u5wxbe929328"));
    desk::alt('s');
    EXPECT_EQ(inquiryField(QStringLiteral("301"), "InqID"), QStringLiteral("VIN:1ZKA6U5WXBE929328"))
        << boxes.texts().join(QLatin1Char('|')).toStdString();
    ASSERT_EQ(desk::focused(), control);

    type(QStringLiteral("302"));
    desk::key(Qt::Key_Return); // past the empty VIN box
    ASSERT_EQ(desk::focused(), box(w.get(), "txtPlate"));
    type(QStringLiteral("pkn9324"));
    EXPECT_EQ(desk::focused(), w->findChild<QComboBox*>(QStringLiteral("cbClassification")));
    desk::alt('s');
    EXPECT_EQ(inquiryField(QStringLiteral("302"), "InqID"), QStringLiteral("LIC:PKN9324"));
    EXPECT_TRUE(boxes.boxes().empty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
}

// With "Driver License Inquiries=1" in the settings the licence box is
// shown and the licence kind works from the keyboard: reached after the
// class list, digits only and at most 10 of them, its caption, the other
// boxes out of the way, and a row recorded as the others are.
TEST_F(InquiryInput, LicenceInquiriesWhenTheSettingsOfferThem) {
    TLumIniFile::GetIniFile(QStringLiteral("TNOXA"))
        ->WriteValue(QStringLiteral("Driver License Inquiries"), true, QStringLiteral("Settings"), vkBoolean);
    lum::ScriptedMessages boxes;
    auto w = open();
    QLineEdit* dln = box(w.get(), "txtDLN");
    ASSERT_TRUE(dln->isVisibleTo(w.get()));
    EXPECT_EQ(SharedMnemonics(w.get()), QStringList{});
    desk::type(QStringLiteral("303"));
    for (int i = 0; i < 4; ++i) desk::key(Qt::Key_Return); // VIN, tag, class, licence
    ASSERT_EQ(desk::focused(), dln);
    desk::type(QStringLiteral("12a-34 5678901"));
    EXPECT_EQ(dln->text(), QStringLiteral("1234567890"));
    EXPECT_EQ(w->kind(), TFrmTNInquiryInput::Kind::DLN);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Vuzidedod Ozozivi - by Driver License "));
    EXPECT_FALSE(box(w.get(), "txtVINNumber")->isEnabled());
    EXPECT_FALSE(box(w.get(), "txtPlate")->isEnabled());
    EXPECT_EQ(w->findChild<QComboBox*>(QStringLiteral("cbClassification"))->currentIndex(), -1);
    desk::key(Qt::Key_Return);
    EXPECT_EQ(desk::focused(), w->findChild<QPushButton*>(QStringLiteral("cmdSave")));
    desk::key(Qt::Key_Space); // the Save button
    EXPECT_TRUE(boxes.boxes().empty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(inquiryField(QStringLiteral("303"), "InqID"), QStringLiteral("DLN:1234567890"));
    EXPECT_EQ(inquiryField(QStringLiteral("303"), "S2DLNumber"), QStringLiteral("1234567890"));
    EXPECT_EQ(inquiryField(QStringLiteral("303"), "S3Request"), QStringLiteral("1234567890"));
    EXPECT_EQ(inquiryField(QStringLiteral("303"), "DisplayType"), QStringLiteral("DLN"));
    EXPECT_EQ(desk::focused(), box(w.get(), "txtControlNumber"));
    EXPECT_TRUE(dln->text().isEmpty());
}

// A long run of numbers already used (other workstations numbering for the
// same company) is stepped over, through the wrap, to the first free one.
TEST_F(InquiryInput, LongRunOfUsedControlNumbersIsSteppedOver) {
    numberAutomaticallyFrom(QStringLiteral("99999980"));
    for (int i = 0; i < 60; ++i) // 99999980 to 99999999, then 1 to 40
        addInquiry(QStringLiteral("VIN:R%1").arg(i), QString::number(i < 20 ? 99999980 + i : i - 19),
                   QStringLiteral("OTHER"), QStringLiteral("WS2"));
    auto w = open();
    EXPECT_EQ(box(w.get(), "txtControlNumber")->text(), QStringLiteral("41"));
}

// Another workstation takes the proposed number between New and Save: the
// save takes the next free number out of the clerk's sight, and the company's
// number moves past it. A number left alone by others is kept.
TEST_F(InquiryInput, AutomaticNumberTakenElsewhereMeanwhileIsNeverGivenTwice) {
    numberAutomaticallyFrom(QStringLiteral("10"));
    lum::ScriptedMessages boxes;
    auto w = open();
    QLineEdit* control = box(w.get(), "txtControlNumber");
    QLineEdit* vin = box(w.get(), "txtVINNumber");
    auto typeVin = [vin](const QString& text) {
        vin->setText(text);
        emit vin->textEdited(text);
    };
    ASSERT_EQ(control->text(), QStringLiteral("10"));

    // The other workstation saves number 10 and moves the company to 11.
    addInquiry(QStringLiteral("VIN:OTHERS10"), QStringLiteral("10"), QStringLiteral("OTHER"), QStringLiteral("WS2"));
    tabledb::execSql(dataDir(), QStringLiteral("UPDATE \"Company.DB\" SET Control = ?"), {QStringLiteral("11")});
    typeVin(QStringLiteral("MINE1"));
    save(w.get());
    EXPECT_TRUE(boxes.boxes().empty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(inquiryField(QStringLiteral("11"), "InqID"), QStringLiteral("VIN:MINE1"));
    EXPECT_EQ(companyControl(), QStringLiteral("12"));

    // Untouched by others: the number proposed is the number written.
    ASSERT_EQ(control->text(), QStringLiteral("12"));
    typeVin(QStringLiteral("MINE2"));
    save(w.get());
    EXPECT_EQ(inquiryField(QStringLiteral("12"), "InqID"), QStringLiteral("VIN:MINE2"));
    EXPECT_EQ(companyControl(), QStringLiteral("13"));
    const auto rows = tabledb::execSql(
        dataDir(), QStringLiteral("SELECT ControlNbr, COUNT(*) FROM \"LumInquiry.DB\" GROUP BY ControlNbr HAVING COUNT(*) > 1"));
    EXPECT_TRUE(rows.rows.empty());
}

// The number proposed here is saved by another workstation meanwhile, and the
// clerk passes through the control number box without changing it: the other
// workstation's inquiry is not opened here (a save would write over it), and
// this inquiry is saved under the next free number.
TEST_F(InquiryInput, ProposedNumberSavedElsewhereLeavesThatInquiryAlone) {
    numberAutomaticallyFrom(QStringLiteral("10"));
    lum::ScriptedMessages boxes;
    auto w = open();
    QLineEdit* control = box(w.get(), "txtControlNumber");
    QLineEdit* vin = box(w.get(), "txtVINNumber");
    ASSERT_EQ(control->text(), QStringLiteral("10"));

    addInquiry(QStringLiteral("VIN:OTHERS10"), QStringLiteral("10"), QStringLiteral("OTHER"), QStringLiteral("WS2"));
    tabledb::execSql(dataDir(), QStringLiteral("UPDATE \"Company.DB\" SET Control = ?"), {QStringLiteral("11")});
    focus(control);
    focus(vin);
    EXPECT_TRUE(vin->text().isEmpty()) << "the other workstation's inquiry was opened: " << vin->text().toStdString();
    QTest::keyClicks(vin, QStringLiteral("MINE1"));
    save(w.get());
    EXPECT_TRUE(boxes.boxes().empty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(inquiryField(QStringLiteral("10"), "InqID"), QStringLiteral("VIN:OTHERS10"));
    EXPECT_EQ(inquiryField(QStringLiteral("10"), "UserID"), QStringLiteral("OTHER"));
    EXPECT_EQ(inquiryField(QStringLiteral("11"), "InqID"), QStringLiteral("VIN:MINE1"));
    EXPECT_EQ(inquiryCount(), 2);

    // A number the clerk types is still looked up and opened, as before.
    focus(control);
    control->selectAll();
    QTest::keyClicks(control, QStringLiteral("10"));
    focus(vin);
    EXPECT_EQ(vin->text(), QStringLiteral("OTHERS10"));
}

// A table held by another program past the bounded wait: the save says the
// table is busy and that nothing was saved (not "already exists"), the
// window keeps working, and the same save goes through once the table is free.
TEST_F(InquiryInput, BusyTableIsNamedAndTheWindowGoesOn) {
    numberAutomaticallyFrom(QStringLiteral("500"));
    const int savedTimeout = tabledb::busyTimeout();
    tabledb::setBusyTimeout(100);
    lum::ScriptedMessages boxes;
    auto w = open();
    QLineEdit* vin = box(w.get(), "txtVINNumber");
    vin->setText(QStringLiteral("BUSY1"));
    emit vin->textEdited(vin->text());

    // Another program holds the company table's write lock.
    QProcess holder;
    holder.start(QStringLiteral("sqlite3"), {tabledb::tablePath(dataDir(), QStringLiteral("Company.DB"))});
    ASSERT_TRUE(holder.waitForStarted());
    holder.write("BEGIN IMMEDIATE;\nSELECT 'held';\n");
    ASSERT_TRUE(holder.waitForReadyRead(10000));
    save(w.get());
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].type, lum::MsgType::Error);
    EXPECT_TRUE(boxes.boxes()[0].text.startsWith(QStringLiteral("The inquiry was not saved.")))
        << boxes.boxes()[0].text.toStdString();
    EXPECT_TRUE(boxes.boxes()[0].text.contains(QStringLiteral("Company.DB is busy"), Qt::CaseInsensitive));
    EXPECT_FALSE(boxes.boxes()[0].text.contains(QStringLiteral("already exists")));
    EXPECT_EQ(inquiryCount(), 0);
    EXPECT_EQ(companyControl(), QStringLiteral("500"));

    holder.write("COMMIT;\n.quit\n");
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(10000));
    save(w.get());
    EXPECT_EQ(boxes.boxes().size(), 1u) << boxes.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(inquiryField(QStringLiteral("500"), "InqID"), QStringLiteral("VIN:BUSY1"));
    EXPECT_EQ(companyControl(), QStringLiteral("501"));
    // New and Save work as before.
    w->sbNewClick();
    EXPECT_EQ(box(w.get(), "txtControlNumber")->text(), QStringLiteral("501"));
    vin->setText(QStringLiteral("BUSY2"));
    emit vin->textEdited(vin->text());
    save(w.get());
    EXPECT_EQ(inquiryField(QStringLiteral("501"), "InqID"), QStringLiteral("VIN:BUSY2"));
    tabledb::setBusyTimeout(savedTimeout);
}
