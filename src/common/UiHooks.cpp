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

QString AskSaveFileName(const QString& title, const QString& fileName, const QString& filter, const QString& defaultExt)
{
    return uiHooks().saveFileName ? uiHooks().saveFileName(title, fileName, filter, defaultExt) : QString();
}

void OpenWithDesktop(const QString& path)
{
    if (uiHooks().openFile)
        uiHooks().openFile(path);
}

} // namespace quillon
