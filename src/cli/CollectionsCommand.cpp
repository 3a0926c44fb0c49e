/*
 * Lists a survey's collections, one line per import day, or deletes the days given after --delete
 * and lists what remains. The words are scanned by hand because --delete takes any number of days.
 * Every other word goes to `rest`, which OpenCliData clears of --lang and which must then be
 * empty.
 */
#include "CliSupport.h"

#include "AppState.h"
#include "Collections.h"
#include "Errors.h"
#include "UDataModule.h"

namespace quillon {

namespace {

const char* kCollectionsUsage = "usage: quillon-cli collections --survey RECID [--delete YYYY-MM-DD ...]\n";

// Each line is the ISO day, a semicolon and the record count of that day.
void printCollections(const QList<Collection>& list, QTextStream& out)
{
    for (const Collection& c : list)
        out << c.day.toString(Qt::ISODate) << ';' << c.records << "\n";
}

} // namespace

int cmdCollections(QStringList args, QTextStream& out, QTextStream& err)
{
    qlonglong survey = 0;
    QList<QDate> days;
    QStringList rest;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (a == QLatin1String("--survey")) {
            bool ok = false;
            // A --survey with no value or with a value that is not positive exits with 2. When
            // --survey is repeated, the last one wins.
            survey = i + 1 < args.size() ? args.at(i + 1).toLongLong(&ok) : 0;
            if (!ok || survey <= 0) {
                err << "quillon-cli: --survey needs a survey's RecId\n" << kCollectionsUsage;
                return 2;
            }
            ++i;
        } else if (a == QLatin1String("--delete")) {
            // one or more days after one --delete, or --delete before each
            int taken = 0;
            // Takes days until the next word that starts with "--", so "--delete D1 D2 --survey 5"
            // takes two days.
            while (i + 1 < args.size() && !args.at(i + 1).startsWith(QLatin1String("--"))) {
                const QDate day = QDate::fromString(args.at(i + 1), Qt::ISODate);
                if (!day.isValid()) {
                    err << "quillon-cli: '" << args.at(i + 1) << "' is not a day written YYYY-MM-DD\n"
                        << kCollectionsUsage;
                    return 2;
                }
                // A day given twice is kept once.
                if (!days.contains(day))
                    days << day;
                ++i;
                ++taken;
            }
            if (taken == 0) {
                err << "quillon-cli: --delete needs a day written YYYY-MM-DD\n" << kCollectionsUsage;
                return 2;
            }
        } else {
            rest << a;
        }
    }
    if (survey <= 0) {
        err << "quillon-cli: collections needs --survey with a survey's RecId\n" << kCollectionsUsage;
        return 2;
    }
    TData data;
    // `rest` holds every unrecognised word, so --lang is taken here and anything left afterwards
    // is a stray word.
    if (!OpenCliData(data, rest, err))
        return 1;
    if (!rest.isEmpty()) {
        err << "quillon-cli: unexpected argument '" << rest.first() << "'\n" << kCollectionsUsage;
        return 2;
    }
    try {
        // An invalid scalar means the query returned no row for that RecId.
        if (!data.Conn.scalar(data.sql(Sql::SurveyById), {{QStringLiteral("RecId"), survey}}).isValid()) {
            err << "quillon-cli: there is no survey with RecId " << survey << "\n";
            return 1;
        }
        QList<Collection> list = ReadCollections(data.Conn, survey);
        if (days.isEmpty()) {
            printCollections(list, out);
            return 0;
        }
        // every day asked for must be one of the list, so a mistyped day deletes nothing at all
        for (const QDate& day : days) {
            const bool listed =
                std::any_of(list.begin(), list.end(), [&day](const Collection& c) { return c.day == day; });
            if (!listed) {
                err << "quillon-cli: survey " << survey << " has no collection on " << day.toString(Qt::ISODate)
                    << "; nothing was deleted\n";
                return 1;
            }
        }
        // Passed to DeleteCollections in calendar order; the callback writes one progress line per
        // day to err.
        std::sort(days.begin(), days.end());
        DeleteCollections(data.Conn, survey, days, [&err](const QDate& day) {
            err << "quillon-cli: deleting the collection of " << day.toString(Qt::ISODate) << "\n";
        });
        // When appState marks the database as Access, it is compacted and reopened before the list
        // is read again.
        if (appState().IsAccess)
            data.CompactAndReopen();
        // Read again after deleting, so the output shows what remains.
        printCollections(ReadCollections(data.Conn, survey), out);
    } catch (const QuillonError& e) {
        err << "quillon-cli: " << e.message() << "\n";
        return 1;
    }
    return 0;
}

} // namespace quillon
