// The real message box and the web-page opener, without a test responder
// in between where the box itself is under test.
#include <MessageBox.h>
#include <UrlOpener.h>

#include <Desk.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {
// Runs the next real box: reads its buttons and its text's flags, then
// presses the button with the given caption by its key.
struct BoxLook {
    QStringList buttons;
    bool selectable = false;
};

BoxLook answerBox(const lum::MsgRequest& request, char key, int& result)
{
    BoxLook look;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || !box->isActiveWindow()) return;
        poll.stop();
        for (QAbstractButton* b : box->buttons()) look.buttons << b->text();
        look.selectable = box->textInteractionFlags() & Qt::TextSelectableByMouse;
        desk::alt(key);
        // A button pressed by its key answers a moment later, as a click.
        QPointer<QMessageBox> shown(box);
        if (!QTest::qWaitFor([&shown] { return !shown || !shown->isVisible(); }, 2000) && shown) shown->reject(); // unanswered: the test fails, it does not hang
    });
    poll.start();
    result = lum::showMessage(request);
    return look;
}
} // namespace

// A question with All offers "All" (not "Yes to All"), and choosing it
// answers All.
TEST(MessageBox, TheAllButtonReadsAllAndAnswersAll)
{
    lum::MsgRequest r;
    r.type = lum::MsgType::Confirmation;
    r.text = QStringLiteral("About to delete VIN:1 record. Ok to continue? ");
    r.buttons = lum::btnYes | lum::btnNo | lum::btnCancel | lum::btnAll;
    int result = 0;
    const BoxLook look = answerBox(r, 'a', result);
    EXPECT_EQ(result, lum::mrAll);
    QStringList plain;
    for (const QString& b : look.buttons) plain << QString(b).remove(QLatin1Char('&'));
    plain.sort();
    EXPECT_EQ(plain, (QStringList{"All", "Cancel", "No", "Yes"}));
    EXPECT_TRUE(look.selectable) << "the text can be copied";

    const BoxLook again = answerBox(r, 'n', result);
    EXPECT_EQ(result, lum::mrNo);
    EXPECT_EQ(again.buttons.size(), 4);
}

// Without a web browser the page's address is shown, so that it can be
// copied; with one, nothing is said.
TEST(WebPage, NoBrowserSaysSoAndShowsTheAddress)
{
    lum::ScriptedMessages boxes;
    const QUrl page(QStringLiteral("https://webhelp.lum.example/TN"));
    const lum::UrlOpener previous = lum::setUrlOpener([](const QUrl&) { return false; });
    EXPECT_FALSE(lum::openWebPage(page));
    lum::setUrlOpener(previous);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].type, lum::MsgType::Information);
    EXPECT_TRUE(boxes.boxes()[0].text.contains(QStringLiteral("No web browser could open the page")));
    EXPECT_TRUE(boxes.boxes()[0].text.contains(QStringLiteral("https://webhelp.lum.example/TN")));

    boxes.clear();
    lum::RecordedUrls urls;
    EXPECT_TRUE(lum::openWebPage(page));
    EXPECT_TRUE(boxes.boxes().empty());
    EXPECT_EQ(urls.urls(), QList<QUrl>{page});
}
