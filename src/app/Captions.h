#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace quillon {

// What a caption item sets on its control.
enum class CaptionProp
{
    Text,      // label, button or check box text
    Title,     // group box title
    Hint,      // tool tip
    Tab,       // tab text of PageControl1, index = page
    EditLabel, // the label above a labelled edit
    Item,      // an item of a radio group, index = item
    NavHint,   // the shared navigator hints, index = button
    Value      // a text the window keeps (filters, delete confirmation)
};

struct CaptionItem
{
    const char* object;
    CaptionProp prop;
    int index;
    const char* english;
    const char* portuguese;
};

// Every language-dependent text of the window, one row per item.
const std::vector<CaptionItem>& CaptionTable();

// The text of one item in a language ("PT-BR" selects Portuguese, any other code English).
QString CaptionText(const QString& object, CaptionProp prop, const QString& language, int index = 0);
QStringList NavigatorHints(const QString& language);

} // namespace quillon
