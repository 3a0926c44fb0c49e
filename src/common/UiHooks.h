#pragma once

#include <QString>
#include <functional>

class QPrinter;

namespace quillon {

enum class CursorShape
{
    Default,
    Hourglass,
    SqlWait
};

// A save dialog's question and, once answered, the chosen file and type. The filter is written the
// way the captions store it: "Description|*.EXT|Description|*.EXT", types counted from 1.
struct SaveFileRequest
{
    QString title;
    QString filter;
    int filterIndex = 1;
    QString defaultExt; // ".rtf"
    QString fileName;
};

// What the libraries need from a screen without depending on one: a beep, the mouse cursor and a
// chance for pending window events to run during long work. The window installs real ones; tests
// install counters.
struct UiHooks
{
    std::function<void()> beep;
    std::function<void(CursorShape)> setCursor;
    std::function<void()> processEvents;
    // The save dialog: fills fileName and filterIndex; false when the user cancelled.
    std::function<bool(SaveFileRequest&)> saveFileName;
    // The print dialog for this printer: true when the user chose to print on it.
    std::function<bool(QPrinter&)> printer;
    // Hands a written file to the desktop's default application.
    std::function<void(const QString& path)> openFile;
};

UiHooks& uiHooks();

void Beep();
void SetCursor(CursorShape shape);
void ProcessPendingEvents();
// Without a window installed, a save or print dialog counts as cancelled.
bool AskSaveFileName(SaveFileRequest& request);
bool AskPrinter(QPrinter& printer);
// The save dialog asked with a proposed name; the chosen path, or empty when cancelled.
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
