#pragma once

#include "ReportCharts.h"

#include <QImage>
#include <QScrollArea>
#include <QSize>
#include <QString>
#include <memory>

class QChart;
class QCoreApplication;
class QTextDocument;
class QPagedPaintDevice;

namespace quillon {

struct ReportText;

// The charts are drawn by Qt Charts, which is made of widgets and needs a QApplication: this
// library is the one place besides the window that uses them, so that quillon-cli can draw too.

// The bar chart of one choice question: a bar per choice with its share, the axes titled; the
// caller owns it.
QChart* NewReportChart(const ReportChart& chart);

// The chart drawn into an image of `size` pixels on white.
QImage RenderReportChart(const ReportChart& chart, const QSize& size);
// The size a chart's files are drawn at: wide enough for a choice's fifty characters, a bar row
// per choice.
QSize ReportChartFileSize(const ReportChart& chart);

// Writes DIR/<stem>.png and DIR/<stem>.svg of each chart (Q03.png, Q03.svg), making DIR when it
// is missing. False, with `why` naming the file, when one cannot be written.
bool WriteReportChartFiles(const QList<ReportChart>& charts, const QString& dir, QString* why);

// The report's text as the Report tab shows it: the title bold in 10 points, the other lines in a
// fixed-width font.
std::unique_ptr<QTextDocument> NewReportDocument(const ReportText& text);
// Appends the charts below the text, each as wide as the report's lines, for print and PDF.
void AppendReportCharts(QTextDocument* document, const QList<ReportChart>& charts);
// Prints `document` followed by the charts (a copy is printed; `document` is left as it is).
void PrintReportWithCharts(const QTextDocument& document, const QList<ReportChart>& charts, QPagedPaintDevice* device);
// Writes the text and the charts as a PDF file that appears complete or not at all; false, with
// `why`, when it cannot be written.
bool WriteReportPdf(const QTextDocument& document, const QList<ReportChart>& charts, const QString& title,
                    const QString& path, QString* why);

// The Report tab's column of charts: one chart view per choice question of the shown report.
class ReportChartsPanel : public QScrollArea
{
    Q_OBJECT
public:
    explicit ReportChartsPanel(QWidget* parent = nullptr);
    void setCharts(const QList<ReportChart>& charts);
    const QList<ReportChart>& charts() const { return m_charts; }

private:
    QList<ReportChart> m_charts;
};

// A QApplication on the offscreen platform, for a program without a window that draws charts.
std::unique_ptr<QCoreApplication> NewOffscreenApplication(int& argc, char** argv);

} // namespace quillon
