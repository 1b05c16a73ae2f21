// The host status and communication result texts, and the boxes that show
// them.
#include "HostStatus.h"

#include "MessageBox.h"


#include <gtest/gtest.h>

#include <array>
#include <cstring>

// Checks how host status codes and communication result codes turn into message texts, and which
// of them raise a message box. The texts come from HostStatusText and CommResultText, and
// ReportHostStatus, ReportCommResult and ShowHostMessage show them. A lum::ScriptedMessages object
// is live for each box test and records every box as its type, text and buttons instead of showing
// it. An empty expected text means the code shows nothing. The status table covers case, leading
// blanks and codes that start with a known digit.
TEST(HostStatusText, StatusTable) {
    const struct {
        const char* status;
        const char* text; // empty: nothing shown
    } cases[] = {
        {"", "An unknown transmission error occurred. - No status."},
        {"0", ""},
        {"1", ""},
        {"1A", ""},
        {"2R", ""},
        {"2", "The DMV is not available at this time."},
        {"21", "The DMV is not available at this time."},
        {"2r", "The DMV is not available at this time."}, // only "2R" exactly is silent
        {"3", "VINA reject."},
        {"6", "Record is not ready, please try again later."},
        {"9", "Data overflow."},
        {"A", "The DMV is closed and not available at this time."},
        {"a", "An unknown transmission error occurred."},
        {"B", "An unknown transmission error occurred."},
        {" 0", "An unknown transmission error occurred."},
    };
    // Each case is reported with its status in quotes, so an empty status or one with a leading
    // blank can be told apart in a failure.
    for (const auto& c : cases)
        EXPECT_EQ(HostStatusText(QString::fromLatin1(c.status)), QString::fromLatin1(c.text))
            << "'" << c.status << "'";
}

// The highest bit is dropped for codes 3 to 7: 134 is 128 + 6 and gives the receive error text.
// 128 alone still counts as unknown, unlike 0, and so does 255.
TEST(HostStatusText, CommunicationResultTable) {
    const struct {
        int result;
        const char* text;
    } cases[] = {
        {0, ""},
        {3, "User aborted communications."},
        {131, "User aborted communications."}, // the highest bit is ignored
        {4, "Communications failure."},
        {5, "Transmit error has occurred."},
        {6, "Receive error has occurred."},
        {134, "Receive error has occurred."},
        {7, "Password updated successfully."},
        {1, "An unknown communications error occurred."},
        {2, "An unknown communications error occurred."},
        {8, "An unknown communications error occurred."},
        {128, "An unknown communications error occurred."},
        {255, "An unknown communications error occurred."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CommResultText(c.result), QString::fromLatin1(c.text)) << c.result;
}

// Each text in the boxes matches the table above. Error results give Error boxes and the success
// text gives an Information box, each with only an OK button.
TEST(HostStatusReport, BoxesTypesAndButtons) {
    lum::ScriptedMessages boxes;
    // Status "0", exact "2R" and result 0 are all silent, so no box may exist yet.
    ReportHostStatus(QStringLiteral("0"));
    ReportHostStatus(QStringLiteral("2R"));
    ReportCommResult(0);
    EXPECT_TRUE(boxes.boxes().empty());

    ReportHostStatus(QStringLiteral("A"));
    ReportCommResult(7);
    ReportCommResult(4);
    ReportCommResult(135); // 7 with the highest bit: still the success text
    ASSERT_EQ(boxes.boxes().size(), 4u);
    const struct {
        lum::MsgType type;
        const char* text;
    } expected[] = {
        {lum::MsgType::Error, "The DMV is closed and not available at this time."},
        {lum::MsgType::Information, "Password updated successfully."},
        {lum::MsgType::Error, "Communications failure."},
        {lum::MsgType::Information, "Password updated successfully."},
    };
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(boxes.boxes()[i].type, expected[i].type) << i;
        EXPECT_EQ(boxes.boxes()[i].text, QString::fromLatin1(expected[i].text)) << i;
        EXPECT_EQ(boxes.boxes()[i].buttons, lum::btnOK) << i;
    }
}

// Host message text starts at byte six and ends at the first zero byte or at the end of the
// buffer. Each call still shows one Information box with OK, even an empty one.
TEST(HostStatusReport, HostMessageFromByteSixToTheFirstZero) {
    lum::ScriptedMessages boxes;
    std::array<char, 4096> buffer{};
    // The literal is 40 bytes without its own terminator: 6 header bytes, 25 text bytes, a zero
    // and 8 more bytes. Everything after the zero must be ignored.
    std::memcpy(buffer.data(), "HOSTM THE STATE FILE IS CLOSED.\0LEFTOVER", 40);
    ShowHostMessage(buffer);
    // A buffer without any zero byte ends at its end, never beyond.
    std::array<char, 16> full;
    full.fill('X');
    // 16 bytes with no zero byte leave 16 - 6 = 10 characters of text.
    ShowHostMessage(full);
    // A null buffer of size zero still gives a box, with empty text.
    ShowHostMessage(nullptr, 0);
    ASSERT_EQ(boxes.boxes().size(), 3u);
    EXPECT_EQ(boxes.boxes()[0].type, lum::MsgType::Information);
    EXPECT_EQ(boxes.boxes()[0].text, QStringLiteral("THE STATE FILE IS CLOSED."));
    EXPECT_EQ(boxes.boxes()[0].buttons, lum::btnOK);
    EXPECT_EQ(boxes.boxes()[1].text, QString(10, QLatin1Char('X')));
    EXPECT_EQ(boxes.boxes()[2].text, QString());
}
