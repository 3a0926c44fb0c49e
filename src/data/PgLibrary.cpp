/*
 * Loads PostgreSQL's client library at run time and fills a table of its functions, which Pq()
 * builds on the first call and then hands to every caller by reference. Every symbol is looked up
 * before any error is raised, so one error names all the missing functions. The library handle is
 * never closed, so the pointers stay usable for the life of the process.
 */
#include "PgLibrary.h"

#include "Errors.h"
#include "LibrarySymbols.h"

#include <QStringList>
#include <dlfcn.h>

namespace quillon {

namespace {

PgLibrary load()
{
    // the name the library's package installs, the one Qt's driver is linked to
    void* library = dlopen("libpq.so.5", RTLD_NOW | RTLD_LOCAL);
    // dlerror gives the loader's reason for the failed dlopen, such as a file not found.
    if (!library)
        throw QuillonError(QStringLiteral("PostgreSQL's client library (libpq.so.5) cannot be loaded: %1")
                               .arg(QString::fromLocal8Bit(dlerror())));
    // Value-initialised so that a field whose symbol was not found stays null; the throw below
    // keeps such a table from ever being returned.
    PgLibrary pq{};
    QStringList missing;
    TakeSymbol(library, pq.clear, "PQclear", missing);
    TakeSymbol(library, pq.exec, "PQexec", missing);
    TakeSymbol(library, pq.execParams, "PQexecParams", missing);
    TakeSymbol(library, pq.execPrepared, "PQexecPrepared", missing);
    TakeSymbol(library, pq.prepare, "PQprepare", missing);
    TakeSymbol(library, pq.resultStatus, "PQresultStatus", missing);
    TakeSymbol(library, pq.resultErrorMessage, "PQresultErrorMessage", missing);
    TakeSymbol(library, pq.errorMessage, "PQerrorMessage", missing);
    TakeSymbol(library, pq.putCopyData, "PQputCopyData", missing);
    TakeSymbol(library, pq.putCopyEnd, "PQputCopyEnd", missing);
    TakeSymbol(library, pq.getResult, "PQgetResult", missing);
    TakeSymbol(library, pq.ntuples, "PQntuples", missing);
    TakeSymbol(library, pq.nfields, "PQnfields", missing);
    TakeSymbol(library, pq.getvalue, "PQgetvalue", missing);
    TakeSymbol(library, pq.getisnull, "PQgetisnull", missing);
    TakeSymbol(library, pq.getlength, "PQgetlength", missing);
    // Each name TakeSymbol puts into `missing` ends up in this one message, e.g. "lacks PQprepare,
    // PQgetlength".
    if (!missing.isEmpty())
        throw QuillonError(QStringLiteral("PostgreSQL's client library (libpq.so.5) lacks %1")
                               .arg(missing.join(QStringLiteral(", "))));
    return pq;
}

} // namespace

// Every caller shares the one table built by load().
const PgLibrary& Pq()
{
    // a failed load is tried again on the next call
    static const PgLibrary library = load();
    return library;
}

} // namespace quillon
