/*
 * Turns each message request into a modal box, or into a call to an installed responder. runDialog
 * measures the text against half of the current screen and shows either a QMessageBox or a QDialog
 * with a scrolled read-only text view. Both map the offered MsgButtons to standard buttons, add a
 * custom All button when asked, and turn the pressed button back into an MsgResult through
 * resultOf. ScriptedMessages installs itself as responder when built and reinstates the previous
 * one when destroyed, so its lifetime brackets the boxes it records.
 */
#include "MessageBox.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <QStyle>
#include <QVBoxLayout>

namespace lum {
namespace {
MsgResponder& responder()
{
    static MsgResponder r;
    return r;
}

QMessageBox::Icon iconOf(MsgType type)
{
    switch (type) {
    case MsgType::Warning: return QMessageBox::Warning;
    case MsgType::Error: return QMessageBox::Critical;
    case MsgType::Information: return QMessageBox::Information;
    case MsgType::Confirmation: return QMessageBox::Question;
    case MsgType::Plain: break;
    }
    // Plain gets no icon, which runLongDialog checks to leave out the picture.
    return QMessageBox::NoIcon;
}

QString captionOf(const MsgRequest& r)
{
    if (!r.caption.isEmpty()) return r.caption;
    switch (r.type) {
    case MsgType::Warning: return QStringLiteral("Warning");
    case MsgType::Error: return QStringLiteral("Error");
    case MsgType::Information: return QStringLiteral("Information");
    case MsgType::Confirmation: return QStringLiteral("Confirm");
    case MsgType::Plain: break;
    }
    // Reached only for Plain with no caption of its own.
    return QApplication::applicationDisplayName();
}

QMessageBox::StandardButtons buttonsOf(int buttons)
{
    QMessageBox::StandardButtons b;
    if (buttons & btnYes) b |= QMessageBox::Yes;
    if (buttons & btnNo) b |= QMessageBox::No;
    if (buttons & btnOK) b |= QMessageBox::Ok;
    if (buttons & btnCancel) b |= QMessageBox::Cancel;
    // A request with no flags still gets OK so it can be dismissed, but with only btnAll (16) no
    // standard button is added and All stands alone.
    if (!b && !(buttons & btnAll)) b = QMessageBox::Ok;
    return b;
}

// The caption of the button that answers All: this question and every one
// like it that follows.
const QString kAllCaption = QStringLiteral("&All");

int resultOf(int button, int offered)
{
    switch (button) {
    case QMessageBox::Ok: return mrOk;
    case QMessageBox::Cancel: return mrCancel;
    case QMessageBox::Yes: return mrYes;
    case QMessageBox::No: return mrNo;
    case QMessageBox::YesToAll: return mrAll;
    // Any other code, such as NoButton after a close that matched no rule, becomes mrCancel if
    // Cancel was offered, else mrNone.
    default: return (offered & btnCancel) ? mrCancel : mrNone;
    }
}

// The part of the screen a box may take.
QRect screenRoom()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (QWidget* active = QApplication::activeWindow()) screen = active->screen();
    // The active window's screen wins over the primary one; with no screen at all a 1024 by 768
    // room is assumed.
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

// True when the text would make a plain box wider or taller than a good part
// of the screen: many lines, or a word that cannot be wrapped.
bool tooLargeForBox(const QString& text, const QRect& room)
{
    const QFontMetrics metrics(QApplication::font("QMessageBox"));
    const int width = room.width() / 2;
    // The height of 1 << 20 leaves the height unbounded, so only the width wraps; for a 1920 by
    // 1040 room the text wraps at 960 and is too large if a line stays wider than 960 or the
    // height passes 520.
    const QRect needed = metrics.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, text);
    return needed.width() > width || needed.height() > room.height() / 2;
}

// A long text in a scrolled view inside a box that stays within the screen,
// its buttons always in reach.
int runLongDialog(const MsgRequest& r, const QRect& room)
{
    QDialog box(QApplication::activeWindow());
    box.setObjectName(QStringLiteral("LongMessageBox"));
    box.setWindowTitle(captionOf(r));
    box.setModal(true);
    auto* layout = new QVBoxLayout(&box);
    auto* row = new QHBoxLayout;
    // Stretch 1 lets the icon-and-text row take the spare height, keeping the buttons at the
    // bottom.
    layout->addLayout(row, 1);
    const QMessageBox::Icon icon = iconOf(r.type);
    if (icon != QMessageBox::NoIcon) {
        QStyle::StandardPixmap kind = QStyle::SP_MessageBoxInformation;
        if (icon == QMessageBox::Warning) kind = QStyle::SP_MessageBoxWarning;
        else if (icon == QMessageBox::Critical) kind = QStyle::SP_MessageBoxCritical;
        else if (icon == QMessageBox::Question) kind = QStyle::SP_MessageBoxQuestion;
        auto* picture = new QLabel(&box);
        const int side = box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box);
        picture->setPixmap(box.style()->standardIcon(kind, nullptr, &box).pixmap(side, side));
        picture->setAlignment(Qt::AlignTop);
        row->addWidget(picture);
    }
    auto* text = new QPlainTextEdit(&box);
    text->setObjectName(QStringLiteral("LongMessageText"));
    text->setReadOnly(true);
    // Tab goes on to the buttons; in the text the keys scroll and select
    // (to copy a reference or an address).
    text->setTabChangesFocus(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Breaking anywhere as a last resort wraps unbroken strings such as long paths that made the
    // box too wide.
    text->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    text->setPlainText(r.text);
    row->addWidget(text, 1);

    // The cast works because QMessageBox and QDialogButtonBox use the same values for their
    // standard buttons.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::StandardButtons(int(buttonsOf(r.buttons))), &box);
    // All is a custom button, so its click is recognised by comparing the pointer, not by a
    // standard-button value.
    QPushButton* all = (r.buttons & btnAll) ? buttons->addButton(kAllCaption, QDialogButtonBox::YesRole) : nullptr;
    layout->addWidget(buttons);
    int pressed = QMessageBox::NoButton;
    // Capturing by reference is sound because exec() blocks inside this frame; the answer is
    // stored before accept() closes the box.
    QObject::connect(buttons, &QDialogButtonBox::clicked, &box, [&](QAbstractButton* b) {
        pressed = b == all ? int(QMessageBox::YesToAll) : int(buttons->standardButton(b));
        box.accept();
    });
    // Escape (or closing the box) answers as in a plain box: Cancel, else
    // the only button, else No.
    QObject::connect(&box, &QDialog::rejected, &box, [&] {
        // Keeps an answer already recorded by a click.
        if (pressed != QMessageBox::NoButton) return;
        const QList<QAbstractButton*> offered = buttons->buttons();
        // For example Yes|No gives No, OK|Cancel gives Cancel, and All alone gives YesToAll, which
        // resultOf turns into mrAll.
        if (buttons->button(QDialogButtonBox::Cancel)) pressed = QMessageBox::Cancel;
        else if (offered.size() == 1) pressed = offered.first() == all ? int(QMessageBox::YesToAll)
                                                                       : int(buttons->standardButton(offered.first()));
        else if (buttons->button(QDialogButtonBox::No)) pressed = QMessageBox::No;
    });
    // The first offered button answers Enter, as in a plain box.
    for (QMessageBox::StandardButton first : {QMessageBox::Ok, QMessageBox::Yes, QMessageBox::YesToAll}) {
        // Ok is checked before Yes, so a box offering both makes Ok the default.
        if (auto* b = buttons->button(QDialogButtonBox::StandardButton(int(first)))) {
            b->setDefault(true);
            b->setFocus();
            break;
        }
    }

    const QSize most(room.width() * 3 / 4, room.height() * 3 / 4);
    box.setMaximumSize(room.size());
    // For a 1920 by 1040 room the width is the size hint or at least 640, capped at 1440, and the
    // height is 520; the box is then centred in the room.
    box.resize(most.boundedTo(QSize(std::max(640, box.sizeHint().width()), room.height() / 2)));
    box.move(room.center() - QPoint(box.width() / 2, box.height() / 2));
    box.exec();
    // A box closed without any matching rule leaves NoButton, which resultOf maps as above.
    return resultOf(pressed, r.buttons);
}

int runDialog(const MsgRequest& r)
{
    const QRect room = screenRoom();
    // The same room decides the size test and the long box's size.
    if (tooLargeForBox(r.text, room)) return runLongDialog(r, room);
    QMessageBox box;
    box.setIcon(iconOf(r.type));
    box.setWindowTitle(captionOf(r));
    box.setText(r.text);
    // What a box says can be selected and copied (an address, a path).
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box.setStandardButtons(buttonsOf(r.buttons));
    QPushButton* all = (r.buttons & btnAll) ? box.addButton(kAllCaption, QMessageBox::YesRole) : nullptr;
    const int pressed = box.exec();
    // exec() returns an opaque code for a custom button, so All is recognised through
    // clickedButton().
    return resultOf(all && box.clickedButton() == all ? int(QMessageBox::YesToAll) : pressed, r.buttons);
}
} // namespace

int showMessage(const MsgRequest& request)
{
    // With a responder installed no window is shown and its answer is returned as is.
    if (responder()) return responder()(request);
    return runDialog(request);
}

int showMessage(MsgType type, const QString& text, int buttons, const QString& caption)
{
    // The help context keeps its default of 0.
    MsgRequest r;
    r.type = type;
    r.text = text;
    r.buttons = buttons;
    r.caption = caption;
    return showMessage(r);
}

MsgResponder setMessageResponder(MsgResponder r)
{
    // Moving out and returning the old responder lets callers nest and later restore it.
    MsgResponder old = std::move(responder());
    responder() = std::move(r);
    return old;
}

ScriptedMessages::ScriptedMessages()
{
    // The lambda captures this, which is why the class cannot be copied.
    m_previous = setMessageResponder([this](const MsgRequest& r) { return respond(r); });
}

// Putting back the previous responder unwinds nested ScriptedMessages in reverse order.
ScriptedMessages::~ScriptedMessages() { setMessageResponder(std::move(m_previous)); }

QStringList ScriptedMessages::texts() const
{
    QStringList out;
    for (const auto& b : m_boxes) out << b.text;
    return out;
}

int ScriptedMessages::respond(const MsgRequest& r)
{
    // Every box is recorded before it is answered, whether or not an answer was queued.
    m_boxes.push_back(r);
    if (!m_answers.empty()) {
        int a = m_answers.front();
        // Answers are consumed first in, first out.
        m_answers.erase(m_answers.begin());
        return a;
    }
    if (r.buttons & btnOK) return mrOk;
    if (r.buttons & btnYes) return mrYes;
    // With neither OK nor Yes offered the answer is still mrOk; for example Cancel|No returns
    // mrOk.
    return mrOk;
}

} // namespace lum
