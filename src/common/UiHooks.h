#pragma once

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
};

UiHooks& uiHooks();

void Beep();
void SetCursor(CursorShape shape);
void ProcessPendingEvents();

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
