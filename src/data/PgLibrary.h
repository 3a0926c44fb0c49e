#pragma once

#include <libpq-fe.h>

namespace quillon {

// PostgreSQL's client library, taken when a PostgreSQL connection first needs it (the server's Qt
// driver has loaded it by then): a program that never opens PostgreSQL, such as a command on the
// local file, neither loads it nor the two dozen libraries it draws in at every start.
struct PgLibrary
{
    decltype(&PQclear) clear;
    decltype(&PQexec) exec;
    decltype(&PQexecParams) execParams;
    decltype(&PQexecPrepared) execPrepared;
    decltype(&PQprepare) prepare;
    decltype(&PQresultStatus) resultStatus;
    decltype(&PQresultErrorMessage) resultErrorMessage;
    decltype(&PQerrorMessage) errorMessage;
    decltype(&PQputCopyData) putCopyData;
    decltype(&PQputCopyEnd) putCopyEnd;
    decltype(&PQgetResult) getResult;
    decltype(&PQntuples) ntuples;
    decltype(&PQnfields) nfields;
    decltype(&PQgetvalue) getvalue;
    decltype(&PQgetisnull) getisnull;
    decltype(&PQgetlength) getlength;
};

// Raises QuillonError, naming what is missing, when the library cannot be loaded.
const PgLibrary& Pq();

} // namespace quillon
