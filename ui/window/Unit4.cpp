#include "ui/window/Unit4.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QUrl>
#include <algorithm>

#include "ui/text/Texts.h"
#include "ui/widgets/FormFont.h"
#include "ui/widgets/LinkLabel.h"
#include "ui_Unit4.h"

namespace rennox::ui {

const char* const SupportAddress = RENNOX_SUPPORT_ADDRESS;

TForm4::TForm4(QWidget* mainWindow)
    : QDialog(mainWindow, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                              | Qt::WindowCloseButtonHint),
      ui_(std::make_unique<Ui::TForm4>())
{
    ui_->setupUi(this);
    const QFont font = FormFont();
    setFont(font);
    setFixedSize(size());

    QLabel& version = *ui_->StaticText2;
    version.setText(QString::fromUtf8(kVersionLead) + QCoreApplication::applicationVersion());
    version.setAccessibleName(version.text());

    LinkLabel& link = *ui_->StaticText5;
    link.setText(QString::fromUtf8(SupportAddress));
    QFont linkFont = font;
    linkFont.setUnderline(true);
    link.setFont(linkFont);
    QPalette linkPalette = link.palette();
    linkPalette.setColor(QPalette::WindowText, Qt::blue);
    link.setPalette(linkPalette);
    connect(&link, &LinkLabel::clicked, this, &TForm4::StaticText5Click);

    connect(ui_->Button1, &QPushButton::clicked, this, &QDialog::accept);
    FitStaticTexts();
    FormCreate();
}

TForm4::~TForm4() = default;

void TForm4::FormCreate()
{
    setWindowIcon(parentWidget()->windowIcon());
    ui_->Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ui_->Image1->setPixmap(windowIcon().pixmap(QSize(32, 32)));
}

int TForm4::exec()
{
    // The first time over the middle of the main window; after that where
    // the box was when it closed, which the window system keeps.
    if (!placed_) {
        // The box has no frame until it is shown; the window system gives it
        // the main window's.
        const QWidget& mainWindow = *parentWidget();
        const QRect owner = mainWindow.frameGeometry();
        const QSize own = size() + owner.size() - mainWindow.size();
        move(std::max(0, owner.x() + (owner.width() - own.width()) / 2),
             std::max(0, owner.y() + (owner.height() - own.height()) / 2));
        placed_ = true;
    }
    ui_->Button1->setFocus();
    return QDialog::exec();
}

void TForm4::StaticText5Click()
{
    // Whether a browser took the address is the desktop's affair.
    QDesktopServices::openUrl(QUrl(QString::fromUtf8(SupportAddress)));
}

void TForm4::FitStaticTexts()
{
    // A static text is as wide as its one line, with a border's room on
    // either side.
    const std::initializer_list<QLabel*> texts{ui_->StaticText1, ui_->StaticText2, ui_->StaticText3, ui_->StaticText4,
                                               ui_->StaticText5};
    for (QLabel* text : texts) {
        const QFontMetrics metrics(text->font());
        text->resize(metrics.horizontalAdvance(text->text()) + 4, metrics.height() + 4);
    }
}

}  // namespace rennox::ui
