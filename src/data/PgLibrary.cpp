#include "PgLibrary.h"

#include "Errors.h"

#include <QStringList>
#include <dlfcn.h>

namespace quillon {

namespace {

template <typename F> void take(void* library, F& function, const char* name, QStringList& missing)
{
    function = reinterpret_cast<F>(dlsym(library, name));
    if (!function)
        missing << QString::fromLatin1(name);
}

PgLibrary load()
{
    // the name the library's package installs, the one Qt's driver is linked to
    void* library = dlopen("libpq.so.5", RTLD_NOW | RTLD_LOCAL);
    if (!library)
        throw QuillonError(QStringLiteral("PostgreSQL's client library (libpq.so.5) cannot be loaded: %1")
                               .arg(QString::fromLocal8Bit(dlerror())));
    PgLibrary pq{};
    QStringList missing;
    take(library, pq.clear, "PQclear", missing);
    take(library, pq.exec, "PQexec", missing);
    take(library, pq.execParams, "PQexecParams", missing);
    take(library, pq.execPrepared, "PQexecPrepared", missing);
    take(library, pq.prepare, "PQprepare", missing);
    take(library, pq.resultStatus, "PQresultStatus", missing);
    take(library, pq.resultErrorMessage, "PQresultErrorMessage", missing);
    take(library, pq.errorMessage, "PQerrorMessage", missing);
    take(library, pq.putCopyData, "PQputCopyData", missing);
    take(library, pq.putCopyEnd, "PQputCopyEnd", missing);
    take(library, pq.getResult, "PQgetResult", missing);
    take(library, pq.ntuples, "PQntuples", missing);
    take(library, pq.nfields, "PQnfields", missing);
    take(library, pq.getvalue, "PQgetvalue", missing);
    take(library, pq.getisnull, "PQgetisnull", missing);
    take(library, pq.getlength, "PQgetlength", missing);
    if (!missing.isEmpty())
        throw QuillonError(QStringLiteral("PostgreSQL's client library (libpq.so.5) lacks %1")
                               .arg(missing.join(QStringLiteral(", "))));
    return pq;
}

} // namespace

const PgLibrary& Pq()
{
    // a failed load is tried again on the next call
    static const PgLibrary library = load();
    return library;
}

} // namespace quillon
