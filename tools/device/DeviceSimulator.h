#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace quillon::tools {

// The table documents escape their element text once more than XML needs ("&amp;#227;" in the
// file); after the parser has taken one level off, this takes off the second.
QString UnescapeTableText(const QString& text);

struct DeviceQuestion
{
    int recId = 0;
    int sequence = 0;
    int formType = 0;
    bool complete = false;
    QList<int> choices; // choice RecIds in their sequence order
};

struct DeviceOperator
{
    QString user;
    QString location;
};

// The part of an uploaded survey a device needs to collect answers for it.
struct DeviceSurvey
{
    QList<DeviceQuestion> questions;   // in sequence order
    QHash<QPair<int, int>, int> jumps; // (question, choice) -> question to continue with
    QList<DeviceOperator> operators;
};

// Reads DIR/users/<user folder>/upload/*.xml. Questions.xml must be there; the others may be missing
// (no choices, no rules, no operators) but must be sound when present.
bool LoadDeviceSurvey(const QString& uploadDir, DeviceSurvey* survey, QString* error);

struct DeviceOptions
{
    QString dataDir;
    QString user;
    int sessions = 1;
    int respondents = 10;
    std::uint32_t seed = 1;
    QString operatorUser; // empty: one of Operators.xml per session
};

// Files the sessions into the user's sessions folder; one summary line per session.
bool FileSessions(const DeviceOptions& options, QStringList* summaries, QStringList* warnings, QString* error);

} // namespace quillon::tools
