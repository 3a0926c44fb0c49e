#pragma once

#include "MessageDialog.h"
#include "UiHooks.h"

#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QMessageBox;
class QWidget;

namespace quillon {

// The box that shows one message: title, icon and buttons as the request decided them; each
// button knows the result number it stands for.
std::unique_ptr<QMessageBox> CreateMessageBox(const MessageRequest& request, QWidget* parent = nullptr);
int MessageBoxResult(const QAbstractButton* clicked);
int ShowMessageBox(const MessageRequest& request);

// Real dialogs for messages, beep, busy cursor and pending events; the program installs them at start.
void InstallApplicationHooks();

namespace dialogs {

// The folder picker. A test sets the next answer (an empty text = the user cancelled) and no
// dialog appears.
QString SelectDirectory(QWidget* parent, const QString& prompt, const QString& startFolder);
void setNextDirectory(const std::optional<QString>& answer);
QString lastDirectoryPrompt();

// The save dialog of the desktop for one request (see UiHooks: tests answer it through the hook).
bool ShowSaveDialog(SaveFileRequest& request);

// Opens an address in the desktop's browser, or hands it to the hook set by a test.
void OpenUrl(const QUrl& url);
void setUrlOpener(std::function<void(const QUrl&)> opener);

} // namespace dialogs
} // namespace quillon
