#include "MessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QStringList>

namespace lum {
namespace {
MsgResponder& responder()
{
    static MsgResponder r;
    return r;
}

int runDialog(const MsgRequest& r)
{
    QMessageBox box;
    switch (r.type) {
    case MsgType::Warning: box.setIcon(QMessageBox::Warning); break;
    case MsgType::Error: box.setIcon(QMessageBox::Critical); break;
    case MsgType::Information: box.setIcon(QMessageBox::Information); break;
    case MsgType::Confirmation: box.setIcon(QMessageBox::Question); break;
    case MsgType::Plain: box.setIcon(QMessageBox::NoIcon); break;
    }
    QString caption = r.caption;
    if (caption.isEmpty()) {
        switch (r.type) {
        case MsgType::Warning: caption = QStringLiteral("Warning"); break;
        case MsgType::Error: caption = QStringLiteral("Error"); break;
        case MsgType::Information: caption = QStringLiteral("Information"); break;
        case MsgType::Confirmation: caption = QStringLiteral("Confirm"); break;
        case MsgType::Plain: caption = QApplication::applicationDisplayName(); break;
        }
    }
    box.setWindowTitle(caption);
    box.setText(r.text);
    QMessageBox::StandardButtons b;
    if (r.buttons & btnYes) b |= QMessageBox::Yes;
    if (r.buttons & btnNo) b |= QMessageBox::No;
    if (r.buttons & btnOK) b |= QMessageBox::Ok;
    if (r.buttons & btnCancel) b |= QMessageBox::Cancel;
    if (r.buttons & btnAll) b |= QMessageBox::YesToAll;
    if (!b) b = QMessageBox::Ok;
    box.setStandardButtons(b);
    switch (box.exec()) {
    case QMessageBox::Ok: return mrOk;
    case QMessageBox::Cancel: return mrCancel;
    case QMessageBox::Yes: return mrYes;
    case QMessageBox::No: return mrNo;
    case QMessageBox::YesToAll: return mrAll;
    default: return (r.buttons & btnCancel) ? mrCancel : mrNone;
    }
}
} // namespace

int showMessage(const MsgRequest& request)
{
    if (responder()) return responder()(request);
    return runDialog(request);
}

int showMessage(MsgType type, const QString& text, int buttons, const QString& caption)
{
    MsgRequest r;
    r.type = type;
    r.text = text;
    r.buttons = buttons;
    r.caption = caption;
    return showMessage(r);
}

MsgResponder setMessageResponder(MsgResponder r)
{
    MsgResponder old = std::move(responder());
    responder() = std::move(r);
    return old;
}

ScriptedMessages::ScriptedMessages()
{
    m_previous = setMessageResponder([this](const MsgRequest& r) { return respond(r); });
}

ScriptedMessages::~ScriptedMessages() { setMessageResponder(std::move(m_previous)); }

QStringList ScriptedMessages::texts() const
{
    QStringList out;
    for (const auto& b : m_boxes) out << b.text;
    return out;
}

int ScriptedMessages::respond(const MsgRequest& r)
{
    m_boxes.push_back(r);
    if (!m_answers.empty()) {
        int a = m_answers.front();
        m_answers.erase(m_answers.begin());
        return a;
    }
    if (r.buttons & btnOK) return mrOk;
    if (r.buttons & btnYes) return mrYes;
    return mrOk;
}

} // namespace lum
