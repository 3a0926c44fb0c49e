/*
 * Connects the program's message, beep, cursor, event, save, print and file-open hooks to real Qt
 * widgets, and adds a folder picker and a URL opener that tests can answer without a dialog.
 * CreateMessageBox builds a box from a MessageRequest and tags each button with its result number
 * in a dynamic property; MessageBoxResult reads that number back after exec, and ShowMessageBox
 * joins the two and is installed as the presenter. SelectDirectory, setNextDirectory,
 * lastDirectoryPrompt, OpenUrl and setUrlOpener share three file-level globals, so a test sets the
 * answer before the call it wants answered.
 */
#include "AppHooks.h"

#include "UiHooks.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>

namespace quillon {

namespace {

// The dynamic property name that CreateMessageBox writes onto each button and MessageBoxResult
// reads back.
const char* kResultProperty = "quillonResult";

// Pairs a request bit with its result number, the standard button used on the System path, and the
// role and caption used otherwise.
struct ButtonDef
{
    MsgDlgBtn bit;
    int result;
    QMessageBox::StandardButton standard;
    QMessageBox::ButtonRole role;
    const char* toolkitCaption;
};

// In the order the toolkit lays out its buttons.
const ButtonDef kButtons[] = {
    {mbYes, mrYes, QMessageBox::Yes, QMessageBox::YesRole, "&Yes"},
    {mbNo, mrNo, QMessageBox::No, QMessageBox::NoRole, "&No"},
    {mbOK, mrOk, QMessageBox::Ok, QMessageBox::AcceptRole, "OK"},
    {mbCancel, mrCancel, QMessageBox::Cancel, QMessageBox::RejectRole, "Cancel"},
    {mbAbort, mrAbort, QMessageBox::Abort, QMessageBox::RejectRole, "&Abort"},
    {mbRetry, mrRetry, QMessageBox::Retry, QMessageBox::AcceptRole, "&Retry"},
    {mbIgnore, mrIgnore, QMessageBox::Ignore, QMessageBox::AcceptRole, "&Ignore"},
};

// Any icon value not listed here gives a box with no icon.
QMessageBox::Icon boxIcon(MsgIcon icon)
{
    switch (icon) {
    case MsgIcon::Warning:
        return QMessageBox::Warning;
    case MsgIcon::Error:
        return QMessageBox::Critical;
    case MsgIcon::Information:
        return QMessageBox::Information;
    case MsgIcon::Question:
        return QMessageBox::Question;
    default:
        return QMessageBox::NoIcon;
    }
}

// A one-shot answer: SelectDirectory clears it after use, so it only answers the next call.
std::optional<QString> g_nextDirectory;
QString g_lastPrompt;
// When this is empty, OpenUrl falls back to the desktop's handler.
std::function<void(const QUrl&)> g_urlOpener;

} // namespace

std::unique_ptr<QMessageBox> CreateMessageBox(const MessageRequest& request, QWidget* parent)
{
    auto box = std::make_unique<QMessageBox>(parent);
    box->setObjectName(QStringLiteral("MessageDialog"));
    box->setWindowTitle(request.title);
    box->setText(request.text);
    box->setIcon(boxIcon(request.icon));
    // With a parent the box blocks only that window; with no parent it blocks the whole
    // application.
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    QAbstractButton* first = nullptr;
    // Buttons are added in kButtons order, whatever the request's bit order. For
    // mbYes|mbNo|mbCancel, Yes becomes the default, and Escape ends on Cancel because the later
    // setEscapeButton call wins over No.
    for (const ButtonDef& def : kButtons) {
        if (!(request.shownButtons & def.bit))
            continue;
        QAbstractButton* b = nullptr;
        if (request.path == MsgPath::System) {
            // the system box labels its buttons itself
            b = box->addButton(def.standard);
        } else {
            b = box->addButton(QString::fromLatin1(def.toolkitCaption), def.role);
        }
        b->setProperty(kResultProperty, def.result);
        if (!first)
            first = b;
        if (def.bit == mbCancel || def.bit == mbNo)
            box->setEscapeButton(b);
    }
    // If no button was shown, first stays null, the cast fails and no default is set.
    if (auto* pb = qobject_cast<QPushButton*>(first))
        box->setDefaultButton(pb);
    return box;
}

// Closing the box without a button, or a button without the property, both give mrCancel.
int MessageBoxResult(const QAbstractButton* clicked)
{
    if (!clicked)
        return mrCancel;
    bool ok = false;
    const int r = clicked->property(kResultProperty).toInt(&ok);
    return ok ? r : int(mrCancel);
}

int ShowMessageBox(const MessageRequest& request)
{
    auto box = CreateMessageBox(request, QApplication::activeWindow());
    box->exec();
    return MessageBoxResult(box->clickedButton());
}

void InstallApplicationHooks()
{
    setMessagePresenter(&ShowMessageBox);
    UiHooks& h = uiHooks();
    h.beep = [] { QApplication::beep(); };
    // setOverrideCursor stacks, so one Default call pops every level. Every other shape pushes
    // another wait cursor.
    h.setCursor = [](CursorShape shape) {
        if (shape == CursorShape::Default) {
            while (QApplication::overrideCursor())
                QApplication::restoreOverrideCursor();
        } else {
            QApplication::setOverrideCursor(Qt::WaitCursor);
        }
    };
    h.processEvents = [] { QCoreApplication::processEvents(); };
    h.saveFileName = [](SaveFileRequest& request) { return dialogs::ShowSaveDialog(request); };
    h.printer = [](QPrinter& printer) {
        QPrintDialog dialog(&printer, QApplication::activeWindow());
        return dialog.exec() == QDialog::Accepted;
    };
    h.openFile = [](const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
}

namespace dialogs {

QString SelectDirectory(QWidget* parent, const QString& prompt, const QString& startFolder)
{
    g_lastPrompt = prompt;
    if (g_nextDirectory) {
        const QString answer = *g_nextDirectory;
        g_nextDirectory.reset();
        return answer;
    }
    // A start folder that does not exist is replaced by an empty one, which leaves the choice of
    // folder to the dialog.
    const QString start = QDir(startFolder).exists() ? startFolder : QString();
    // a read-only view offers no button for creating folders
    return QFileDialog::getExistingDirectory(
        parent, prompt, start, QFileDialog::ShowDirsOnly | QFileDialog::ReadOnly | QFileDialog::DontUseNativeDialog);
}

bool ShowSaveDialog(SaveFileRequest& request)
{
    QFileDialog dialog(QApplication::activeWindow(), request.title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // the program asks about an existing file itself, in its own words
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    // The filter alternates description and pattern; an odd trailing item is dropped. Given
    // "Text|*.TXT|All|*.*", the filters are "Text (*.txt)" and "All (*.*)", and the suffixes are
    // "txt" and "*".
    const QStringList parts = request.filter.split(QLatin1Char('|'));
    QStringList filters, suffixes;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString pattern = parts[i + 1].toLower();
        filters << (parts[i].contains(QLatin1Char('(')) ? parts[i] : parts[i] + QStringLiteral(" (") + pattern + ')');
        suffixes << pattern.section(QLatin1Char('.'), -1);
    }
    dialog.setNameFilters(filters);
    // filterIndex counts from 1; a value outside the list leaves the dialog's own choice in place.
    if (request.filterIndex >= 1 && request.filterIndex <= filters.size())
        dialog.selectNameFilter(filters[request.filterIndex - 1]);
    // A leading dot is stripped, so ".csv" and "csv" give the same suffix.
    dialog.setDefaultSuffix(request.defaultExt.startsWith(QLatin1Char('.')) ? request.defaultExt.mid(1)
                                                                            : request.defaultExt);
    // a change of type changes the extension the name gets when it has none
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&](const QString& filter) {
        // filters and suffixes are captured by reference; this holds because the dialog runs and
        // closes inside this function.
        const int i = int(filters.indexOf(filter));
        if (i >= 0)
            dialog.setDefaultSuffix(suffixes[i]);
    });
    // a proposed name with its folder opens the dialog in that folder, not the working one
    const QFileInfo proposed(request.fileName);
    if (proposed.isAbsolute()) {
        dialog.setDirectory(proposed.absolutePath());
        dialog.selectFile(proposed.fileName());
    } else {
        dialog.selectFile(request.fileName);
    }
    // On cancel the request is left untouched and false is returned.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    request.fileName = dialog.selectedFiles().first();
    // The index is turned back into a 1-based number; a filter that is not in the list gives 0.
    request.filterIndex = int(filters.indexOf(dialog.selectedNameFilter())) + 1;
    return true;
}

void setNextDirectory(const std::optional<QString>& answer)
{
    g_nextDirectory = answer;
}

QString lastDirectoryPrompt()
{
    return g_lastPrompt;
}

void OpenUrl(const QUrl& url)
{
    if (g_urlOpener)
        g_urlOpener(url);
    else
        QDesktopServices::openUrl(url);
}

// Passing an empty function restores the desktop opener.
void setUrlOpener(std::function<void(const QUrl&)> opener)
{
    g_urlOpener = std::move(opener);
}

} // namespace dialogs
} // namespace quillon
