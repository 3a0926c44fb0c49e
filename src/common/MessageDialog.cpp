/*
 * Decides how one message reaches the user and passes it to an installed presenter.
 * BuildMessageRequest picks the path from the help context and the language, then fills the title,
 * icon and shown buttons from the per-path helpers below. MessageDialog and ShowException both
 * start from that request, and ShowException then overrides the path, title, icon and buttons.
 * Every call shares the one file-level presenter. When the presenter is empty, the text is printed
 * to standard error and an answer is taken from the shown buttons without asking.
 */
#include "MessageDialog.h"

#include "AppState.h"

#include <cstdio>

namespace quillon {

namespace {

// Empty until setMessagePresenter is called. Every routine below tests it before calling, so its
// presence only decides whether a dialog or standard error answers.
MessagePresenter g_presenter;

// Portuguese titles for the system path; mtCustom and any unknown kind fall back to the instance
// name from appState().
QString systemTitle(int kind)
{
    switch (kind) {
    case mtWarning:
        return QStringLiteral("Atenção");
    case mtError:
        return QStringLiteral("Erro");
    case mtInformation:
        return QStringLiteral("Informação");
    case mtConfirmation:
        return QStringLiteral("Confirmação");
    default:
        return appState().InstanceName;
    }
}

// The English counterparts for the toolkit path, with the same fallback to the instance name.
QString toolkitTitle(int kind)
{
    switch (kind) {
    case mtWarning:
        return QStringLiteral("Warning");
    case mtError:
        return QStringLiteral("Error");
    case mtInformation:
        return QStringLiteral("Information");
    case mtConfirmation:
        return QStringLiteral("Confirm");
    default:
        return appState().InstanceName;
    }
}

MsgIcon iconFor(int kind, MsgPath path)
{
    switch (kind) {
    case mtWarning:
        return MsgIcon::Warning;
    case mtError:
        return MsgIcon::Error;
    case mtInformation:
        return MsgIcon::Information;
    case mtConfirmation:
        return MsgIcon::Question;
    case mtCustom:
        // the system box shows a warning icon for a custom message; the toolkit dialog shows none
        return path == MsgPath::System ? MsgIcon::Warning : MsgIcon::None;
    default:
        return MsgIcon::None;
    }
}

// The system message box knows only a few fixed button combinations; any other set shows OK alone.
MsgDlgButtons systemButtons(MsgDlgButtons set)
{
    // Sets are compared whole, not bit by bit. Yes|No|Cancel matches an entry and is kept, while
    // Yes|Cancel matches none and shows OK alone, as does an empty set.
    const MsgDlgButtons known[] = {
        mbOK, mbOK | mbCancel, mbAbort | mbRetry | mbIgnore, mbYes | mbNo | mbCancel, mbYes | mbNo, mbRetry | mbCancel};
    for (MsgDlgButtons k : known)
        if (set == k)
            return k;
    return mbOK;
}

} // namespace

MessageRequest BuildMessageRequest(const QString& text, int kind, MsgDlgButtons buttons, int helpContext)
{
    MessageRequest r;
    r.text = text;
    r.kind = kind;
    r.requestedButtons = buttons;
    r.helpContext = helpContext;
    // A positive help context always picks the toolkit path, whatever the language. Only a request
    // without help, in Portuguese, takes the system box.
    r.path = (helpContext <= 0 && isPortuguese()) ? MsgPath::System : MsgPath::Toolkit;
    if (r.path == MsgPath::System) {
        r.title = systemTitle(kind);
        r.shownButtons = systemButtons(buttons);
    } else {
        r.title = toolkitTitle(kind);
        // An empty set would leave nothing to press, so it becomes OK alone; any other set passes
        // through unchanged, even combinations the system path would refuse.
        r.shownButtons = buttons == 0 ? MsgDlgButtons(mbOK) : buttons;
    }
    r.icon = iconFor(kind, r.path);
    return r;
}

int MessageDialog(const QString& text, int kind, MsgDlgButtons buttons, int helpContext)
{
    const MessageRequest request = BuildMessageRequest(text, kind, buttons, helpContext);
    if (g_presenter)
        return g_presenter(request);
    std::fprintf(stderr, "%s: %s\n", qPrintable(request.title), qPrintable(text));
    // OK is tested before Yes, so OK|Cancel answers mrOk and Yes|No|Cancel answers mrYes. A set
    // with neither, such as Retry|Cancel, answers mrCancel.
    if (request.shownButtons & mbOK)
        return mrOk;
    if (request.shownButtons & mbYes)
        return mrYes;
    return mrCancel;
}

int ShowException(const QString& text, int helpContext)
{
    // Built through the common routine so the text and help context are copied. The path, title,
    // icon and buttons are then overridden, so the language and help context never change how an
    // error looks.
    MessageRequest request = BuildMessageRequest(text, mtError, mbOK, helpContext);
    request.path = MsgPath::Toolkit;
    request.title = appState().InstanceName;
    request.icon = MsgIcon::Error;
    request.shownButtons = mbOK;
    if (g_presenter)
        return g_presenter(request);
    std::fprintf(stderr, "%s: %s\n", qPrintable(request.title), qPrintable(text));
    return mrOk;
}

void setMessagePresenter(MessagePresenter presenter)
{
    g_presenter = std::move(presenter);
}

MessagePresenter messagePresenter()
{
    return g_presenter;
}

} // namespace quillon
