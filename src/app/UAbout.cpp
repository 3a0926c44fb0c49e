/*
 * Builds the About dialog at fixed positions and fills in its texts every time it is shown. The
 * constructor places the logo, the product picture, four labels, the notice memo and the OK
 * button, then clears all the texts. showEvent calls FormActivate, which fills them from the
 * version information in the current language, and then centres the box on its parent. Clicking
 * the logo opens the maker's web site.
 */
#include "UAbout.h"

#include "AppHooks.h"
#include "AppState.h"
#include "Pictures.h"
#include "VersInfo.h"

namespace quillon {

TAbout::TAbout(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("About"));
    setFixedSize(360, 234);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    QFont f = font();
    f.setPixelSize(11);
    setFont(f);

    Image1 = new ClickLabel(QStringLiteral("Image1"), this);
    // The pixmap is drawn at the same 200 by 24 size as the label's geometry, so it is not scaled.
    Image1->setPixmap(MakerLogo(200, 24));
    Image1->setGeometry(12, 12, 200, 24);
    Image1->setToolTip(MakerWebSite());
    Image2 = new QLabel(this);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setPixmap(ProductPicture(96));
    Image2->setGeometry(252, 8, 96, 96);

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont bold(QStringLiteral("Tahoma"));
    bold.setPixelSize(13);
    bold.setBold(true);
    Label1->setFont(bold);
    Label1->setGeometry(12, 48, 331, 18);
    const char* names[] = {"Label2", "Label3", "Label4"};
    QLabel** labels[] = {&Label2, &Label3, &Label4};
    // The three labels stack 16 pixels apart, at y 70, 86 and 102, under the bold product name.
    for (int i = 0; i < 3; ++i) {
        *labels[i] = new QLabel(this);
        (*labels[i])->setObjectName(QString::fromLatin1(names[i]));
        (*labels[i])->setGeometry(12, 70 + i * 16, 331, 15);
    }
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    // With no frame, no focus and a transparent background, the read-only notice looks like plain
    // text on the dialog.
    Memo1->setFrameShape(QFrame::NoFrame);
    Memo1->setFocusPolicy(Qt::NoFocus);
    Memo1->setGeometry(12, 122, 331, 71);
    Memo1->setStyleSheet(QStringLiteral("background: transparent;"));
    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    Button1->setGeometry(273, 200, 75, 25);

    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Image1, &ClickLabel::clicked, this, &TAbout::Image1Click);
    FormCreate();
}

void TAbout::FormCreate()
{
    for (QLabel* l : {Label1, Label2, Label3, Label4})
        l->clear();
    Memo1->clear();
}

void TAbout::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The texts are filled on every show, so a language change made since the last show appears;
    // lblCopyrightClick also calls FormActivate before it runs the dialog.
    FormActivate();
    // Moving after the base show handler uses the dialog's final size; without a parent, the box
    // stays where the platform placed it.
    if (parentWidget())
        move(parentWidget()->geometry().center() - rect().center());
}

void TAbout::FormActivate()
{
    // the box alone reads the language this way: only an explicit English setting gives English
    const bool english = appState().AppLanguage == QLatin1String("EN-US");
    TVersionInfo info;
    Label1->setText(info.ProductName());
    Label2->setText(info.FileDescription());
    Label3->setText((english ? QStringLiteral("Version ") : QStringLiteral("Versão ")) + info.FileVersion());
    Label4->setText(QStringLiteral("Copyright ") + info.LegalCopyRight());
    // The version information is closed once all four labels have been read.
    info.Close();
    if (english) {
        setWindowTitle(QStringLiteral("About"));
        Memo1->setPlainText(QStringLiteral(
            "Warning: this computer program is protected by copyright law and international treaties. Unauthorized "
            "use, reproduction or distribution of this program, or any portion of it, may result in severe civil and "
            "criminal penalties, and will be prosecuted to the maximum extent possible under the law."));
    } else {
        setWindowTitle(QStringLiteral("Sobre"));
        Memo1->setPlainText(QStringLiteral(
            "Aviso: este programa de computador é protegido pela lei de direitos autorais e por tratados "
            "internacionais. O uso, a reprodução ou a distribuição não autorizados deste programa, ou de qualquer "
            "parte dele, podem resultar em severas penalidades civis e criminais, e serão processados com o máximo "
            "rigor permitido pela lei."));
    }
}

void TAbout::Image1Click()
{
    dialogs::OpenUrl(QUrl(MakerWebSite()));
}

} // namespace quillon
