/*
 * Builds the Conditionals, Complete and Browse tabs and handles their events. Each tab is a sheet
 * holding a box whose panel gets a grid, editors bound to one dataset of the data module, and a
 * navigator. Click handlers pass the work to free functions of the same name, through guarded. The
 * Browse tab starts empty: its browser is made only when the first preview page is shown, and
 * later builds of the preview reuse it.
 */
#include "UMainProg.h"

#include "EditorState.h"
#include "HtmlPreview.h"
#include "PreviewBrowser.h"
#include "UDataModule.h"

namespace quillon {

void TMainProg::BuildTabConditionals()
{
    TData* d = Data();
    Dataset* c = &d->TConditionals;
    TabConditionals = NewTabSheet(PageControl1, QStringLiteral("TabConditionals"), QStringLiteral("Conditionals"));
    // NewBoxWithPanel fills Panel4 through the pointer it is given. The lines below depend on
    // that, since they use Panel4 and its layout.
    BoxConditionals =
        NewBoxWithPanel(TabConditionals, QStringLiteral("BoxConditionals"), QStringLiteral("Panel4"), &Panel4, 5);
    DBGridConditionals = new DBGrid(c, QStringLiteral("DBGridConditionals"), Panel4);
    PanelConditionals = new Panel(QStringLiteral("PanelConditionals"), Panel4);
    PanelConditionals->setFixedHeight(116);
    Panel4->layout()->addWidget(DBGridConditionals);
    Panel4->layout()->addWidget(PanelConditionals);

    QWidget* p = PanelConditionals;
    Label9 = NewLabel(p, QStringLiteral("Label9"), QStringLiteral("Question:"), 10, 10);
    // Bound to the Question field of TConditionals. Its list comes from TBase, is keyed by RecId
    // and shows Summary. The other two boxes follow the same pattern with TOptions and TJumpTo.
    DBLookupComboBox2 = new DBLookupComboBox(c, QStringLiteral("Question"), &d->TBase, QStringLiteral("RecId"),
                                             QStringLiteral("Summary"), QStringLiteral("DBLookupComboBox2"), p);
    DBLookupComboBox2->setGeometry(70, 10, 350, 21);
    Label10 = NewLabel(p, QStringLiteral("Label10"), QStringLiteral("Choice:"), 10, 35);
    DBLookupComboBox3 = new DBLookupComboBox(c, QStringLiteral("Choice"), &d->TOptions, QStringLiteral("RecId"),
                                             QStringLiteral("Choice"), QStringLiteral("DBLookupComboBox3"), p);
    DBLookupComboBox3->setGeometry(70, 35, 350, 21);
    Label11 = NewLabel(p, QStringLiteral("Label11"), QStringLiteral("Jump To:"), 10, 60);
    DBLookupComboBox4 = new DBLookupComboBox(c, QStringLiteral("JumpTo"), &d->TJumpTo, QStringLiteral("RecId"),
                                             QStringLiteral("Summary"), QStringLiteral("DBLookupComboBox4"), p);
    DBLookupComboBox4->setGeometry(70, 60, 350, 21);
    // The dropped lists show Sequence before the text, so entries appear with their order number.
    DBLookupComboBox2->setListColumns({QStringLiteral("Sequence"), QStringLiteral("Summary")});
    DBLookupComboBox3->setListColumns({QStringLiteral("Sequence"), QStringLiteral("Choice")});
    DBLookupComboBox4->setListColumns({QStringLiteral("Sequence"), QStringLiteral("Summary")});
    DBNavigatorConditionals = new DBNavigator(c, QStringLiteral("DBNavigatorConditionals"), p);
    PanelConditionals->setBottomWidget(DBNavigatorConditionals);

    // Only the Question box has a click handler. Choice and Jump To are not refilled from this
    // tab's code.
    connect(DBLookupComboBox2, &DBLookupComboBox::lookupClicked, this, &TMainProg::DBLookupComboBox2Click);
}

void TMainProg::DBGridConditionalsCellClick()
{
    RefreshEditorState();
}

void TMainProg::DBLookupComboBox2Click()
{
    // The Choice box offers the choices of the question just picked.
    guarded([this] {
        // The call is skipped when no question is picked yet (null key) or when TQuestions is not
        // open.
        const QVariant key = DBLookupComboBox2->keyValue();
        if (!key.isNull() && Data()->TQuestions.active())
            quillon::DBLookupComboBox2Click(*Data(), key);
    });
}

void TMainProg::BuildTabComplete()
{
    TData* d = Data();
    TabComplete = NewTabSheet(PageControl1, QStringLiteral("TabComplete"), QStringLiteral("Complete"));
    BoxComplete =
        NewBoxWithPanel(TabComplete, QStringLiteral("BoxComplete"), QStringLiteral("PanelComplete"), &PanelComplete, 5);
    QWidget* p = PanelComplete;
    // This copy of the window font, set to 13 pixels, is used only by the two memos.
    QFont larger = font();
    larger.setPixelSize(13);
    lblIntroduction = NewLabel(p, QStringLiteral("lblIntroduction"), QStringLiteral("Introduction:"), 10, 10);
    edtIntroduction =
        new DBMemo(&d->TSurveys, QStringLiteral("Introduction"), QStringLiteral("edtIntroduction"), p, 250);
    edtIntroduction->setGeometry(80, 10, 350, 89);
    edtIntroduction->setFont(larger);
    lblClosing = NewLabel(p, QStringLiteral("lblClosing"), QStringLiteral("Closing:"), 10, 105);
    edtClosing = new DBMemo(&d->TSurveys, QStringLiteral("Closing"), QStringLiteral("edtClosing"), p, 250);
    edtClosing->setGeometry(80, 105, 350, 89);
    edtClosing->setFont(larger);
    DBNavigatorComplete = new DBNavigator(&d->TSurveys, QStringLiteral("DBNavigatorComplete"), p);
    // The survey rows can only be edited, posted, cancelled or refreshed here. They are never
    // inserted, deleted or moved from this tab.
    DBNavigatorComplete->setVisibleButtons(
        {DBNavigator::nbEdit, DBNavigator::nbPost, DBNavigator::nbCancel, DBNavigator::nbRefresh});
    PanelComplete->setBottomWidget(DBNavigatorComplete);
}

void TMainProg::BuildTabBrowse()
{
    TabBrowse = NewTabSheet(PageControl1, QStringLiteral("TabBrowse"), QStringLiteral("Browse"));
    // Only the box and Panel8 are made here. ShowPreviewPage adds the browser to Panel8 later.
    BoxBrowse = NewBoxWithPanel(TabBrowse, QStringLiteral("BoxBrowse"), QStringLiteral("Panel8"), &Panel8, 5);
}

void TMainProg::BuildHtmlPreview()
{
    // The qualified name calls the free function in quillon that writes the page. It does not
    // recurse into this method.
    const PreviewResult page = quillon::BuildHtmlPreview(*Data());
    // A page that could not be rewritten leaves the older one to be shown.
    if (page.exists)
        ShowPreviewPage(page.path);
}

void TMainProg::ShowPreviewPage(const QString& path)
{
    // The browser is created on the first page shown and kept afterwards, so WebBrowser1 can be
    // null before that. SaveTabScreenshots checks for this.
    if (!WebBrowser1) {
        WebBrowser1 = new PreviewBrowser(Panel8);
        Panel8->layout()->addWidget(WebBrowser1);
    }
    // fromLocalFile gives a file: address, which is one of the schemes PreviewUrlAllowed lets
    // through.
    const QUrl url = QUrl::fromLocalFile(path);
    // The file is rewritten under the same name, so the same address is read again.
    if (WebBrowser1->url() == url)
        WebBrowser1->reload();
    else
        WebBrowser1->setUrl(url);
}

} // namespace quillon
