/*
 * Forwards beeps, cursor changes, event pumping and dialogs to the hooks of one function-local
 * static UiHooks. An empty hook turns a call into nothing, or into a cancel for the two dialogs.
 */
#include "UiHooks.h"

namespace quillon {

UiHooks& uiHooks()
{
    static UiHooks hooks;
    return hooks;
}

void Beep()
{
    if (uiHooks().beep)
        uiHooks().beep();
}

void SetCursor(CursorShape shape)
{
    if (uiHooks().setCursor)
        uiHooks().setCursor(shape);
}

void ProcessPendingEvents()
{
    if (uiHooks().processEvents)
        uiHooks().processEvents();
}

bool AskSaveFileName(SaveFileRequest& request)
{
    return uiHooks().saveFileName && uiHooks().saveFileName(request);
}

bool AskPrinter(QPrinter& printer)
{
    return uiHooks().printer && uiHooks().printer(printer);
}

QString AskSaveFileName(const QString& title, const QString& fileName, const QString& filter, const QString& defaultExt)
{
    // Aggregate order is title, filter, filterIndex, defaultExt, fileName, so the proposed name
    // lands in fileName and the first type is preselected.
    SaveFileRequest request{title, filter, 1, defaultExt, fileName};
    return AskSaveFileName(request) ? request.fileName : QString();
}

void OpenWithDesktop(const QString& path)
{
    if (uiHooks().openFile)
        uiHooks().openFile(path);
}

} // namespace quillon
