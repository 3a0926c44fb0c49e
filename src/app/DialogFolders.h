#pragma once

#include <QString>

namespace quillon {

// Where the save and print dialogs open: the folder of the file last chosen in one of them while
// the window is open, or the data folder before that (and when the folder chosen has gone since).
QString DialogStartFolder();
// A proposed bare name (or none) placed in that folder; a name with a folder of its own is kept.
QString InDialogFolder(const QString& fileName);
// The folder of a file chosen in a dialog is where the next dialog opens.
void RememberDialogFolder(const QString& chosenFile);
// A new window starts from the data folder again.
void ForgetDialogFolder();

// A title made into a file name with the extension (".pdf") added: "/" and "\" become "-", control
// characters go, surrounding blanks and leading dots go, accents and every other character stay;
// the name is cut (at a whole character) to fit the file system's 255 bytes. A title with nothing
// left gives "Relatório"/"Report".
QString FileNameFromTitle(const QString& title, const QString& extension);

} // namespace quillon
