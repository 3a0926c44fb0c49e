#pragma once

#include "ReportCharts.h"

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <memory>

namespace quillon {

struct ReportText;

// What a report run that draws (a PDF, chart files) needs of Qt Widgets and Qt Charts. They live in
// a module of their own beside quillon-cli, loaded only for such a run: loading them and the two
// dozen libraries they draw in cost every other command's start more than a small survey's whole
// report.
struct CliDrawing
{
    // A QApplication on the offscreen platform.
    std::unique_ptr<QCoreApplication> (*newApplication)(int& argc, char** argv);
    // The report's text and charts as a PDF file that appears complete or not at all.
    bool (*writePdf)(const ReportText& text, const QList<ReportChart>& charts, const QString& title,
                     const QString& path, QString* why);
    // DIR/<stem>.png and DIR/<stem>.svg of each chart.
    bool (*writeChartFiles)(const QList<ReportChart>& charts, const QString& dir, QString* why);
};

// The module's functions, loaded on the first call; null, with `why`, when it cannot be loaded.
const CliDrawing* LoadCliDrawing(QString* why);
// Those of the module when this run has loaded it, else null.
const CliDrawing* CliDrawingLoaded();

} // namespace quillon

// The module's one entry point.
extern "C" const quillon::CliDrawing* quillon_cli_drawing();
