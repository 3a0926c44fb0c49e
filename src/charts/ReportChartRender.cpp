/*
 * Draws the report's shares as horizontal bar charts with Qt Charts. The same charts appear in
 * four places: a scrolling side panel, PNG and SVG files, and images appended to a copy of the
 * report document for printing and PDF. NewReportChart is the only builder. Paint lays a chart out
 * off screen at a given size and paints it on any device, and ReportChartFileSize fixes the size
 * used for files and document images. NewOffscreenApplication provides a QApplication that can do
 * this without a display.
 */
#include "ReportChartRender.h"

#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QDir>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QHorizontalBarSeries>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QSvgGenerator>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QUrl>
#include <QVBoxLayout>
#include <QValueAxis>

namespace quillon {

namespace {

// The width of the report's fixed-width lines on the tab, which the charts on paper take too.
constexpr int kDocumentChartWidth = 560;

// Lays the chart out at `size` in a scene of its own and paints it.
void Paint(const ReportChart& c, QPaintDevice* device, const QSize& size)
{
    // The scene lives on the stack. It takes ownership of the chart and deletes it when Paint
    // returns.
    QGraphicsScene scene;
    QChart* chart = NewReportChart(c);
    scene.addItem(chart); // the scene owns it
    chart->setGeometry(QRectF(QPointF(0, 0), QSizeF(size)));
    // the axes, bars and their labels are placed by posted events that would otherwise come later
    chart->layout()->activate();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QPainter painter(device);
    painter.setRenderHint(QPainter::Antialiasing);
    // Each device is filled with white first, so the areas the chart leaves transparent come out
    // white in every output.
    painter.fillRect(QRect(QPoint(0, 0), size), Qt::white);
    scene.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)), QRectF(QPointF(0, 0), QSizeF(size)));
}

// The document's image resource is registered and looked up under this same URL. Two charts with
// the same fileStem would therefore share one image.
QString ChartsUrl(const ReportChart& c)
{
    return QStringLiteral("quillon-chart://") + c.fileStem;
}

} // namespace

// The caller owns the returned chart. Animation is off, so a chart that is painted at once is
// already in its final state.
QChart* NewReportChart(const ReportChart& c)
{
    auto* chart = new QChart;
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setTitle(c.title);
    QFont titleFont = chart->titleFont();
    titleFont.setBold(true);
    chart->setTitleFont(titleFont);
    chart->legend()->hide();

    auto* set = new QBarSet(c.valueTitle);
    QStringList categories;
    // a horizontal chart puts its first category at the bottom: the report's first choice goes on top
    for (auto bar = c.bars.crbegin(); bar != c.bars.crend(); ++bar) {
        *set << bar->percent;
        // the share as the report's line shows it (a bar's own label is not drawn off screen)
        categories << bar->label + QStringLiteral(" (") + QString::number(bar->percent, 'f', 1) + QStringLiteral("%)");
    }
    auto* series = new QHorizontalBarSeries;
    series->append(set);
    chart->addSeries(series);

    auto* choices = new QBarCategoryAxis;
    choices->append(categories);
    choices->setTitleText(c.categoryTitle);
    chart->addAxis(choices, Qt::AlignLeft);
    series->attachAxis(choices);
    auto* shares = new QValueAxis;
    // The value axis is fixed at 0 to 100 with six ticks: 0, 20, 40, 60, 80 and 100.
    shares->setRange(0, 100);
    shares->setTickCount(6);
    shares->setLabelFormat(QStringLiteral("%.0f"));
    shares->setTitleText(c.valueTitle);
    chart->addAxis(shares, Qt::AlignBottom);
    series->attachAxis(shares);
    return chart;
}

QSize ReportChartFileSize(const ReportChart& c)
{
    // The width is 1000 and the height is 160 plus 40 per bar, counting at least one bar. Three
    // bars give 280, and an empty chart gives 200.
    return QSize(1000, 160 + 40 * int(std::max<qsizetype>(c.bars.size(), 1)));
}

QImage RenderReportChart(const ReportChart& c, const QSize& size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    Paint(c, &image, size);
    return image;
}

// Creates the folder, then writes stem.png and stem.svg for each chart in turn. It stops at the
// first failure, with why set to the folder or to the path and its error. Files already written
// for earlier charts remain. Because each file goes through QSaveFile, a failed write leaves any
// older file at that path unchanged.
bool WriteReportChartFiles(const QList<ReportChart>& charts, const QString& dir, QString* why)
{
    if (!QDir().mkpath(dir)) {
        *why = dir;
        return false;
    }
    const QDir folder(dir);
    for (const ReportChart& c : charts) {
        const QSize size = ReportChartFileSize(c);
        const QString png = folder.filePath(c.fileStem + QStringLiteral(".png"));
        {
            QSaveFile file(png);
            if (!file.open(QIODevice::WriteOnly) || !RenderReportChart(c, size).save(&file, "PNG") || !file.commit()) {
                *why = png + QStringLiteral(": ") + file.errorString();
                return false;
            }
        }
        const QString svg = folder.filePath(c.fileStem + QStringLiteral(".svg"));
        QSaveFile file(svg);
        if (!file.open(QIODevice::WriteOnly)) {
            *why = svg + QStringLiteral(": ") + file.errorString();
            return false;
        }
        {
            QSvgGenerator generator;
            generator.setOutputDevice(&file);
            generator.setSize(size);
            generator.setViewBox(QRect(QPoint(0, 0), size));
            generator.setTitle(c.title);
            Paint(c, &generator, size);
        }
        if (!file.commit()) {
            *why = svg + QStringLiteral(": ") + file.errorString();
            return false;
        }
    }
    return true;
}

std::unique_ptr<QTextDocument> NewReportDocument(const ReportText& text)
{
    auto doc = std::make_unique<QTextDocument>();
    // the fonts of the Report tab
    QFont mono(QStringLiteral("Courier New"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(11);
    doc->setDefaultFont(mono);
    QTextCursor cursor(doc.get());
    const QTextCharFormat body = cursor.charFormat();
    QTextCharFormat title = body;
    title.setFontWeight(QFont::Bold);
    title.setFontPointSize(10);
    // An empty report gives an empty document. Otherwise the first line becomes a bold 10-point
    // title, and the rest is joined back into 11-pixel monospace body text.
    const QStringList lines = text.lines();
    if (lines.isEmpty())
        return doc;
    cursor.insertText(lines.first(), title);
    if (lines.size() > 1)
        cursor.insertText(QLatin1Char('\n') + lines.mid(1).join(QLatin1Char('\n')), body);
    return doc;
}

void AppendReportCharts(QTextDocument* doc, const QList<ReportChart>& charts)
{
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    for (const ReportChart& c : charts) {
        const QSize file = ReportChartFileSize(c);
        // The height keeps the file's proportions. For three bars the file is 1000 by 280, so the
        // image shows at 560 by 156.
        const int height = file.height() * kDocumentChartWidth / file.width();
        // drawn larger than it shows, so that it stays sharp on paper
        doc->addResource(QTextDocument::ImageResource, QUrl(ChartsUrl(c)), RenderReportChart(c, file));
        QTextImageFormat image;
        image.setName(ChartsUrl(c));
        image.setWidth(kDocumentChartWidth);
        image.setHeight(height);
        cursor.insertBlock();
        cursor.insertImage(image);
    }
}

void PrintReportWithCharts(const QTextDocument& document, const QList<ReportChart>& charts, QPagedPaintDevice* device)
{
    // Works on a clone, so the document on screen never receives the charts. The original's
    // default font is set on the copy explicitly.
    const std::unique_ptr<QTextDocument> copy(document.clone());
    copy->setDefaultFont(document.defaultFont());
    AppendReportCharts(copy.get(), charts);
    copy->print(device);
}

bool WriteReportPdf(const QTextDocument& document, const QList<ReportChart>& charts, const QString& title,
                    const QString& path, QString* why)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *why = file.errorString();
        return false;
    }
    {
        QPdfWriter pdf(&file);
        pdf.setTitle(title);
        pdf.setCreator(QCoreApplication::applicationName());
        pdf.setPageSize(QPageSize(QPageSize::A4));
        // The page is A4 at 300 dots per inch. The writer's scope ends before the commit, so the
        // PDF is complete when it is committed.
        pdf.setResolution(300);
        PrintReportWithCharts(document, charts, &pdf);
    }
    if (!file.commit()) {
        *why = file.errorString();
        return false;
    }
    return true;
}

ReportChartsPanel::ReportChartsPanel(QWidget* parent) : QScrollArea(parent)
{
    setWidgetResizable(true);
    setMinimumWidth(280);
    // The panel starts out with an empty column.
    setCharts({});
}

void ReportChartsPanel::setCharts(const QList<ReportChart>& charts)
{
    m_charts = charts;
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(2, 2, 2, 2);
    for (const ReportChart& c : charts) {
        auto* view = new QChartView(NewReportChart(c), column);
        view->setObjectName(QStringLiteral("Chart") + c.fileStem);
        view->setRenderHint(QPainter::Antialiasing);
        // Each view gets 120 pixels plus 28 per bar, so three bars need at least 204.
        view->setMinimumHeight(120 + 28 * int(c.bars.size()));
        layout->addWidget(view);
    }
    layout->addStretch();
    setWidget(column); // the previous column and its charts go with it
}

std::unique_ptr<QCoreApplication> NewOffscreenApplication(int& argc, char** argv)
{
    // The platform variable is set before the QApplication is created, which reads it when it
    // starts. argc is passed by reference because QApplication requires it to stay valid.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QApplication>(argc, argv);
}

} // namespace quillon
