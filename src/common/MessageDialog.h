#pragma once

#include <QString>
#include <functional>

namespace quillon {

enum MsgDlgType
{
    mtWarning = 0,
    mtError = 1,
    mtInformation = 2,
    mtConfirmation = 3,
    mtCustom = 4
};

// A set of buttons, one bit each in the order of the toolkit's button enumeration.
enum MsgDlgBtn : unsigned
{
    mbYes = 1u << 0,
    mbNo = 1u << 1,
    mbOK = 1u << 2,
    mbCancel = 1u << 3,
    mbAbort = 1u << 4,
    mbRetry = 1u << 5,
    mbIgnore = 1u << 6
};
using MsgDlgButtons = unsigned;

enum MsgResult
{
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7
};

enum class MsgPath
{
    System, // the Portuguese path: the system message box with its own button captions
    Toolkit // every other case: the toolkit's message dialog with English titles
};

enum class MsgIcon
{
    None,
    Warning,
    Error,
    Information,
    Question
};

// Everything a presenter needs to show one message; computed from the request by the language rule.
struct MessageRequest
{
    QString text;
    int kind = mtInformation;
    MsgDlgButtons requestedButtons = mbOK;
    int helpContext = 0;
    MsgPath path = MsgPath::Toolkit;
    QString title;
    MsgIcon icon = MsgIcon::None;
    MsgDlgButtons shownButtons = mbOK; // the buttons actually offered on the chosen path
};

using MessagePresenter = std::function<int(const MessageRequest&)>;

// Builds the request the way the one message routine decides it (path, title, icon, buttons).
MessageRequest BuildMessageRequest(const QString& text, int kind, MsgDlgButtons buttons, int helpContext);

// The one message routine: returns 1 OK, 2 Cancel, 6 Yes, 7 No, ... on both paths.
int MessageDialog(const QString& text, int kind, MsgDlgButtons buttons, int helpContext = 0);

// How an error that ends a handler reaches the user: the error's own text in an error box titled
// with the application's title, whatever the language.
int ShowException(const QString& text, int helpContext = 0);

// The window installs a presenter with real dialogs; tests install their own. Without one the
// message goes to standard error and the first offered button among OK, Yes answers it.
void setMessagePresenter(MessagePresenter presenter);
MessagePresenter messagePresenter();

} // namespace quillon
