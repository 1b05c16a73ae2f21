#pragma once
// Every modal message box of the suite goes through showMessage(). In normal
// runs it is a QMessageBox; a test installs a responder that records each box
// and answers it.
#include <QString>
#include <functional>
#include <vector>

namespace lum {

enum class MsgType { Warning, Error, Information, Confirmation, Plain };

// Buttons offered (combine with |).
enum MsgButtons : int {
    btnOK = 1,
    btnCancel = 2,
    btnYes = 4,
    btnNo = 8,
    btnAll = 16,
};

// Dialog results, with the values of the classic modal results.
enum MsgResult : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrYes = 6,
    mrNo = 7,
    mrAll = 8,
};

struct MsgRequest {
    MsgType type = MsgType::Plain;
    QString caption; // empty: the application's title
    QString text;
    int buttons = btnOK;
    int helpContext = 0;
};

using MsgResponder = std::function<int(const MsgRequest&)>;

// Shows a modal box (or hands it to the installed responder) and returns the
// button pressed as an MsgResult.
int showMessage(const MsgRequest& request);
int showMessage(MsgType type, const QString& text, int buttons = btnOK, const QString& caption = {});

// Installs a responder for every following box; an empty one restores the
// real dialogs. Returns the previous responder.
MsgResponder setMessageResponder(MsgResponder responder);

// A responder for tests: records every box and answers from a queue (OK, or
// the first offered button, when the queue is empty).
class ScriptedMessages {
public:
    ScriptedMessages();
    ~ScriptedMessages();
    ScriptedMessages(const ScriptedMessages&) = delete;
    ScriptedMessages& operator=(const ScriptedMessages&) = delete;

    void answer(int result) { m_answers.push_back(result); }
    const std::vector<MsgRequest>& boxes() const { return m_boxes; }
    QStringList texts() const;
    void clear() { m_boxes.clear(); }

private:
    int respond(const MsgRequest& r);
    std::vector<MsgRequest> m_boxes;
    std::vector<int> m_answers;
    MsgResponder m_previous;
};

} // namespace lum
