#pragma once

#include <QString>
#include <functional>

namespace quillon {

enum class CursorShape
{
    Default,
    Hourglass,
    SqlWait
};

// What the libraries need from a screen without depending on one: a beep, the mouse cursor and a
// chance for pending window events to run during long work. The window installs real ones; tests
// install counters.
struct UiHooks
{
    std::function<void()> beep;
    std::function<void(CursorShape)> setCursor;
    std::function<void()> processEvents;
    // The save dialog: title, proposed file name, filter ("Text (*.csv)|*.CSV" style), default
    // extension; the chosen path, or empty when the user cancelled.
    std::function<QString(const QString& title, const QString& fileName, const QString& filter,
                          const QString& defaultExt)>
        saveFileName;
    // Hands a written file to the desktop's default application.
    std::function<void(const QString& path)> openFile;
};

UiHooks& uiHooks();

void Beep();
void SetCursor(CursorShape shape);
void ProcessPendingEvents();
QString AskSaveFileName(const QString& title, const QString& fileName, const QString& filter,
                        const QString& defaultExt);
void OpenWithDesktop(const QString& path);

// Shows a busy cursor for a scope and restores the default one however the scope is left.
class CursorGuard
{
public:
    explicit CursorGuard(CursorShape shape = CursorShape::Hourglass) { SetCursor(shape); }
    ~CursorGuard() { SetCursor(CursorShape::Default); }
    CursorGuard(const CursorGuard&) = delete;
    CursorGuard& operator=(const CursorGuard&) = delete;
};

} // namespace quillon
