/*
 * Exports one C-linkage entry point that returns a table of three drawing functions. The table is
 * a function-local static built on the first call, so its address stays valid for the rest of the
 * process.
 */
#include "CliDrawing.h"
#include "Report.h"
#include "ReportChartRender.h"

#include <QTextDocument>

namespace {

bool writePdf(const quillon::ReportText& text, const QList<quillon::ReportChart>& charts, const QString& title,
              const QString& path, QString* why)
{
    // The document is owned here and destroyed once WriteReportPdf returns, whatever the result.
    const std::unique_ptr<QTextDocument> document = quillon::NewReportDocument(text);
    return quillon::WriteReportPdf(*document, charts, title, path, why);
}

} // namespace

extern "C" Q_DECL_EXPORT const quillon::CliDrawing* quillon_cli_drawing()
{
    static const quillon::CliDrawing drawing{&quillon::NewOffscreenApplication, &writePdf,
                                             &quillon::WriteReportChartFiles};
    return &drawing;
}
