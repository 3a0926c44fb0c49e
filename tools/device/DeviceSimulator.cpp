/*
 * Reads a survey's uploaded table documents into questions, choices, jump rules and operators,
 * then plays devices filing interview sessions for one web user. FileSessions finds the first free
 * session Id from a stored counter and the session files already there, and advances the counter
 * before writing. For each session it draws a device and an operator, runs Interview once per
 * respondent, and writes Responses_ and Complements_ files through SessionDocument. All random
 * values come from one mt19937 seeded with the options seed and the first Id, so the same seed and
 * counter give the same sessions.
 */
#include "DeviceSimulator.h"

#include "ToolSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <random>

namespace quillon::tools {

namespace {

using Row = QHash<QString, QString>;

// The rows of one table document: each row element's children by name, text unescaped twice.
bool ReadTableDocument(const QString& path, QList<Row>* rows, QString* error)
{
    // Row elements are named after the file without its extension: Questions.xml holds rows named
    // Questions.
    const QString fileName = QFileInfo(path).fileName();
    const QString rowName = QFileInfo(path).completeBaseName();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: %2").arg(fileName, file.errorString());
        return false;
    }
    QXmlStreamReader xml(&file);
    int depth = 0;
    Row row;
    while (!xml.atEnd()) {
        xml.readNext();
        // A DTD is refused outright, so no declared entity can be expanded while reading.
        if (xml.tokenType() == QXmlStreamReader::DTD) {
            xml.raiseError(QStringLiteral("a document type declaration is not accepted"));
            break;
        }
        // depth 1 is the Survey root, depth 2 a row, depth 3 a column of that row.
        if (xml.isStartElement()) {
            ++depth;
            if (depth == 1 && xml.name() != QLatin1String("Survey")) {
                xml.raiseError(QStringLiteral("the root element is not Survey"));
                break;
            }
            // The row starts empty at each new row element, so columns never carry over from the
            // previous row.
            if (depth == 2)
                row.clear();
            if (depth == 3) {
                const QString column = xml.name().toString();
                // readElementText consumes the column's end element, so no end token is seen for
                // it and depth drops here instead. The reader has already decoded entities once;
                // the second pass turns &amp;amp; into &amp; and then into &.
                row.insert(column, UnescapeTableText(xml.readElementText(QXmlStreamReader::IncludeChildElements)));
                --depth;
            }
        } else if (xml.isEndElement()) {
            // Only elements named after the file count as rows; a row missing a column simply has
            // no key for it.
            if (depth == 2 && xml.name() == rowName)
                rows->append(row);
            --depth;
        }
    }
    // Covers malformed XML, an early end of file and the errors raised above.
    if (xml.hasError()) {
        *error = QStringLiteral("%1: %2 (line %3)").arg(fileName, xml.errorString()).arg(xml.lineNumber());
        return false;
    }
    return true;
}

// The text is trimmed before conversion; a missing or empty column fails, and the error quotes at
// most 40 characters of the value.
bool ReadInt(const Row& row, const QString& column, int* value, const QString& where, QString* error)
{
    bool ok = false;
    *value = row.value(column).trimmed().toInt(&ok);
    if (!ok)
        *error = QStringLiteral("%1: %2 \"%3\" is not a number").arg(where, column, row.value(column).left(40));
    return ok;
}

// Each draw picks one lowercase hex digit.
QString RandomHex(std::mt19937& rng, int digits)
{
    QString text;
    for (int i = 0; i < digits; ++i)
        text += QLatin1Char("0123456789abcdef"[rng() % 16]);
    return text;
}

QString RandomDigits(std::mt19937& rng, int digits)
{
    QString text;
    for (int i = 0; i < digits; ++i)
        text += QLatin1Char(char('0' + rng() % 10));
    return text;
}

// choice stays 0 for records that answer without a choice.
struct Record
{
    int respondent;
    int question;
    int choice;
    QString answer;
};

// A few phrases as respondents type them, accents and all, within the 50 characters of an answer.
const QStringList& FreeTexts()
{
    // The "&" and "<" in the last phrase make the writer escape answer text.
    static const QStringList texts{QStringLiteral("Ótimo atendimento"), QStringLiteral("Preço justo"),
                                   QStringLiteral("Não sei dizer"), QStringLiteral("Entrega rápida, sem problemas"),
                                   QStringLiteral("Good & fair <value>")};
    return texts;
}

const QStringList& Complements()
{
    static const QStringList texts{QStringLiteral("Comentário: voltaria a comprar"),
                                   QStringLiteral("Observação do entrevistador"),
                                   QStringLiteral("Prefers contact by e-mail")};
    return texts;
}

struct Device
{
    QString manufacturer;
    QString model;
};

const QList<Device>& Devices()
{
    static const QList<Device> devices{{QStringLiteral("samsung"), QStringLiteral("SM-A145M")},
                                       {QStringLiteral("motorola"), QStringLiteral("moto g54 5G")},
                                       {QStringLiteral("Xiaomi"), QStringLiteral("Redmi Note 12")}};
    return devices;
}

// One respondent going through the questionnaire in order, as the device's screens lead them.
void Interview(const DeviceSurvey& survey, int respondent, std::mt19937& rng, QList<Record>* responses,
               QList<Record>* complements)
{
    // Questions are in Sequence order and index only moves forward, so every interview ends.
    qsizetype index = 0;
    while (index < survey.questions.size()) {
        const DeviceQuestion& q = survey.questions.at(index);
        const qsizetype n = q.choices.size();
        QList<int> chosen;
        switch (q.formType) {
        // Types 1 and 3 pick one choice at random; a question without choices records nothing
        // here.
        case 1:
        case 3:
            if (n > 0)
                chosen.append(q.choices.at(rng() % n));
            break;
        case 2:
            if (n > 0) {
                QList<int> pool = q.choices;
                // Type 2 picks between 1 and n choices by a partial shuffle of the first count
                // slots. The picks are reported in the question's own choice order: with choices
                // 10, 11, 12 and picks 12 and 10, the records are 10 then 12.
                const qsizetype count = 1 + rng() % n;
                for (qsizetype i = 0; i < count; ++i)
                    std::swap(pool[i], pool[i + rng() % (n - i)]);
                pool.resize(count);
                for (int c : q.choices)
                    if (pool.contains(c))
                        chosen.append(c);
            }
            break;
        default:
            break;
        }
        for (int c : chosen)
            responses->append({respondent, q.recId, c, QString()});
        // Types 4 and 5 record every choice with a number, 1 to 5 for type 4 and 0 to 99 for type
        // 5; none of these enter chosen, so they never trigger a jump.
        if (q.formType == 4 || q.formType == 5) {
            for (int c : q.choices)
                responses->append(
                    {respondent, q.recId, c, QString::number(q.formType == 4 ? 1 + rng() % 5 : rng() % 100)});
        }
        QString answer;
        switch (q.formType) {
        case 6:
            // Three fixed digits followed by ten random ones, 13 digits in all.
            answer = QStringLiteral("789") + RandomDigits(rng, 10);
            break;
        case 7:
            answer = FreeTexts().at(rng() % FreeTexts().size());
            break;
        case 8:
            answer = QString::number(rng() % 10000);
            break;
        case 9:
            // dd/mm/yyyy, with the day kept within 01 to 28 so that every month accepts it and the
            // year within 1950 to 2024.
            answer = QStringLiteral("%1/%2/%3")
                         .arg(1 + rng() % 28, 2, 10, QLatin1Char('0'))
                         .arg(1 + rng() % 12, 2, 10, QLatin1Char('0'))
                         .arg(1950 + rng() % 75);
            break;
        case 10:
            answer = QStringLiteral("%1:%2")
                         .arg(rng() % 24, 2, 10, QLatin1Char('0'))
                         .arg(rng() % 60, 2, 10, QLatin1Char('0'));
            break;
        default:
            break;
        }
        // Types 6 to 10 each record one text answer with choice 0.
        if (q.formType >= 6)
            responses->append({respondent, q.recId, 0, answer});
        // A question marked Complete gets a complement for about half of its respondents.
        if (q.complete && rng() % 2 == 0)
            complements->append({respondent, q.recId, 0, Complements().at(rng() % Complements().size())});

        // A rule of a chosen choice moves on to its target; one pointing backwards or nowhere is
        // ignored, as a device cannot loop or leave the questionnaire.
        qsizetype next = index + 1;
        // Only the first chosen choice that has a rule decides; if its target is not found later
        // in the list, the walk still stops and moves to the next question.
        for (int c : chosen) {
            const auto rule = survey.jumps.constFind(qMakePair(q.recId, c));
            if (rule == survey.jumps.cend())
                continue;
            for (qsizetype j = index + 1; j < survey.questions.size(); ++j) {
                if (survey.questions.at(j).recId == *rule) {
                    next = j;
                    break;
                }
            }
            break;
        }
        index = next;
    }
}

// The Session root carries the attributes in the order given, then holds one element per record
// named after the kind. Choice is written only for Responses, and the writer escapes all text.
QByteArray SessionDocument(const QString& kind, const QList<std::pair<QString, QString>>& attributes,
                           const QList<Record>& records)
{
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("Session"));
    for (const auto& [name, value] : attributes)
        xml.writeAttribute(name, value);
    for (const Record& r : records) {
        xml.writeStartElement(kind);
        xml.writeTextElement(QStringLiteral("Respondent"), QString::number(r.respondent));
        xml.writeTextElement(QStringLiteral("Question"), QString::number(r.question));
        if (kind == QLatin1String("Responses"))
            xml.writeTextElement(QStringLiteral("Choice"), QString::number(r.choice));
        xml.writeTextElement(QStringLiteral("Answer"), r.answer);
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return bytes;
}

// The first Id of this run: the stored counter, but never one of a session still waiting.
bool FirstSessionId(const QString& root, qint64* first, QString* error)
{
    *first = 1;
    // The counter file is optional; when present, at most 64 bytes are read and, once trimmed,
    // they must be a positive number.
    QFile counter(root + QStringLiteral("/next-session-id"));
    if (counter.exists()) {
        if (!counter.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("next-session-id: %1").arg(counter.errorString());
            return false;
        }
        bool ok = false;
        const QByteArray text = counter.read(64).trimmed();
        *first = text.toLongLong(&ok);
        if (!ok || *first < 1) {
            *error = QStringLiteral("next-session-id does not hold a positive number: \"%1\"")
                         .arg(QString::fromUtf8(text.left(20)));
            return false;
        }
    }
    const QDir sessions(root + QStringLiteral("/sessions"));
    // Every numeric Id of a filed session at or above first pushes first past it; with a counter
    // of 5 and Responses_7.xml waiting, first becomes 8. Ids that are not numbers are ignored.
    for (const QString& name : sessions.entryList(QDir::Files)) {
        QString id;
        bool numeric = false;
        if (ParseSessionFileName(name, nullptr, &id)) {
            const qint64 value = id.toLongLong(&numeric);
            if (numeric && value >= *first)
                *first = value + 1;
        }
    }
    return true;
}

} // namespace

// Text without "&" is returned as is. Only the five named entities and numeric ones are replaced;
// anything else, such as "&foo;", stays literally.
QString UnescapeTableText(const QString& text)
{
    if (!text.contains(QLatin1Char('&')))
        return text;
    static const QRegularExpression entity(QStringLiteral("&(quot|amp|lt|gt|apos|#[0-9]{1,7}|#x[0-9A-Fa-f]{1,6});"));
    QString out;
    qsizetype last = 0;
    auto it = entity.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(last, m.capturedStart() - last);
        const QString name = m.captured(1);
        if (name == QLatin1String("quot"))
            out += QLatin1Char('"');
        else if (name == QLatin1String("amp"))
            out += QLatin1Char('&');
        else if (name == QLatin1String("lt"))
            out += QLatin1Char('<');
        else if (name == QLatin1String("gt"))
            out += QLatin1Char('>');
        else if (name == QLatin1String("apos"))
            out += QLatin1Char('\'');
        else {
            const bool hex = name.startsWith(QLatin1String("#x"));
            // At most 7 decimal or 6 hex digits are accepted, so the value fits a uint.
            const uint code = name.mid(hex ? 2 : 1).toUInt(nullptr, hex ? 16 : 10);
            // The writer spells each UTF-16 code unit on its own, surrogates included, so two
            // entities in a row make one character again once they stand side by side.
            if (code <= 0xFFFF)
                out += QChar(char16_t(code));
            else if (code <= 0x10FFFF) {
                const char32_t wide = code;
                out += QString::fromUcs4(&wide, 1);
            } else
                out += m.captured(0);
        }
        last = m.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

bool LoadDeviceSurvey(const QString& uploadDir, DeviceSurvey* survey, QString* error)
{
    const QDir dir(uploadDir);
    // Questions.xml is required; the other three documents are skipped when absent.
    if (!QFileInfo::exists(dir.filePath(QStringLiteral("Questions.xml")))) {
        *error = QStringLiteral("no survey uploaded: %1 is missing").arg(dir.filePath(QStringLiteral("Questions.xml")));
        return false;
    }
    QList<Row> questions, choices, conditionals, operators;
    for (auto [name, rows] :
         {std::pair{QStringLiteral("Questions.xml"), &questions}, std::pair{QStringLiteral("Choices.xml"), &choices},
          std::pair{QStringLiteral("Conditionals.xml"), &conditionals},
          std::pair{QStringLiteral("Operators.xml"), &operators}}) {
        const QString path = dir.filePath(name);
        if (QFileInfo::exists(path) && !ReadTableDocument(path, rows, error))
            return false;
    }

    QHash<int, qsizetype> byRecId;
    for (qsizetype i = 0; i < questions.size(); ++i) {
        const Row& row = questions.at(i);
        const QString where = QStringLiteral("Questions.xml row %1").arg(i + 1);
        DeviceQuestion q;
        if (!ReadInt(row, QStringLiteral("RecId"), &q.recId, where, error) ||
            !ReadInt(row, QStringLiteral("Sequence"), &q.sequence, where, error) ||
            !ReadInt(row, QStringLiteral("FormType"), &q.formType, where, error))
            return false;
        // Only types 1 to 10 pass, the types Interview knows.
        if (q.formType < 1 || q.formType > 10) {
            *error = QStringLiteral("%1: form type %2 is not one of 1 to 10").arg(where).arg(q.formType);
            return false;
        }
        // Complete is true only for "true" in any letter case after trimming; a missing or other
        // value is false.
        q.complete =
            row.value(QStringLiteral("Complete")).trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
        survey->questions.append(q);
    }
    // stable_sort keeps file order among questions with equal Sequence.
    std::stable_sort(survey->questions.begin(), survey->questions.end(),
                     [](const DeviceQuestion& a, const DeviceQuestion& b) { return a.sequence < b.sequence; });
    // Built after sorting, so indexes point at sorted positions; for a duplicate RecId the later
    // question is the one found.
    for (qsizetype i = 0; i < survey->questions.size(); ++i)
        byRecId.insert(survey->questions.at(i).recId, i);

    // Choices arrive in question and choice order; a sort keeps a hand-edited file right too.
    QList<std::tuple<int, int, int>> choiceRows; // question, sequence, RecId
    for (qsizetype i = 0; i < choices.size(); ++i) {
        const QString where = QStringLiteral("Choices.xml row %1").arg(i + 1);
        int recId = 0, question = 0, sequence = 0;
        if (!ReadInt(choices.at(i), QStringLiteral("RecId"), &recId, where, error) ||
            !ReadInt(choices.at(i), QStringLiteral("Question"), &question, where, error) ||
            !ReadInt(choices.at(i), QStringLiteral("Sequence"), &sequence, where, error))
            return false;
        choiceRows.append({question, sequence, recId});
    }
    // Tuples sort by question, then sequence, then RecId.
    std::stable_sort(choiceRows.begin(), choiceRows.end());
    for (const auto& [question, sequence, recId] : choiceRows) {
        // Choices of a question that is not listed are dropped without error.
        if (byRecId.contains(question))
            survey->questions[byRecId.value(question)].choices.append(recId);
    }

    for (qsizetype i = 0; i < conditionals.size(); ++i) {
        const QString where = QStringLiteral("Conditionals.xml row %1").arg(i + 1);
        int question = 0, choice = 0, jumpTo = 0;
        if (!ReadInt(conditionals.at(i), QStringLiteral("Question"), &question, where, error) ||
            !ReadInt(conditionals.at(i), QStringLiteral("Choice"), &choice, where, error) ||
            !ReadInt(conditionals.at(i), QStringLiteral("JumpTo"), &jumpTo, where, error))
            return false;
        // Two rules for one answer cannot both be followed; the first one listed wins.
        if (!survey->jumps.contains(qMakePair(question, choice)))
            survey->jumps.insert(qMakePair(question, choice), jumpTo);
    }

    // Operators are taken as listed; a missing User or Location reads as empty.
    for (const Row& row : operators)
        survey->operators.append({row.value(QStringLiteral("User")), row.value(QStringLiteral("Location"))});
    return true;
}

bool FileSessions(const DeviceOptions& options, QStringList* summaries, QStringList* warnings, QString* error)
{
    // The same user folder the service uses, with the name mapped by UserRoot.
    const QString root = UserRoot(options.dataDir, options.user);
    DeviceSurvey survey;
    if (!LoadDeviceSurvey(root + QStringLiteral("/upload"), &survey, error))
        return false;
    // An interview needs at least one question to walk.
    if (survey.questions.isEmpty()) {
        *error = QStringLiteral("the uploaded survey has no questions");
        return false;
    }
    DeviceOperator fixedOperator;
    // --operator is matched case-insensitively; a match supplies the listed spelling and location,
    // while an unknown name is kept with an empty location and a warning.
    if (!options.operatorUser.isEmpty()) {
        fixedOperator.user = options.operatorUser;
        const auto known =
            std::find_if(survey.operators.cbegin(), survey.operators.cend(), [&](const DeviceOperator& o) {
                return o.user.compare(options.operatorUser, Qt::CaseInsensitive) == 0;
            });
        if (known != survey.operators.cend())
            fixedOperator = *known;
        else
            warnings->append(QStringLiteral("operator %1 is not in Operators.xml; its location stays empty")
                                 .arg(options.operatorUser));
    } else if (survey.operators.isEmpty()) {
        *error = QStringLiteral("Operators.xml lists no operator; name one with --operator");
        return false;
    }

    // first starts at 1 and is replaced by FirstSessionId.
    qint64 first = 1;
    if (!FirstSessionId(root, &first, error))
        return false;
    // The counter moves on before any session is written: a run that fails halfway never hands
    // out an Id again that the client may already have imported and remembered.
    if (!WriteFileAtomically(root + QStringLiteral("/next-session-id"),
                             QByteArray::number(first + options.sessions) + '\n', error))
        return false;

    // Both halves of first feed the seed, so a rerun with the same seed but a later counter draws
    // different values.
    std::seed_seq seeds{options.seed, std::uint32_t(first), std::uint32_t(first >> 32)};
    std::mt19937 rng(seeds);
    for (int s = 0; s < options.sessions; ++s) {
        const QString id = QString::number(first + s);
        // The draw order is device, operator when not fixed, serial, Android version, Android Id,
        // then the interviews; the braced list evaluates in order, and reordering any draw changes
        // every later value for a seed.
        const Device& device = Devices().at(rng() % Devices().size());
        const DeviceOperator op =
            options.operatorUser.isEmpty() ? survey.operators.at(rng() % survey.operators.size()) : fixedOperator;
        const QList<std::pair<QString, QString>> attributes{
            {QStringLiteral("Id"), id},
            {QStringLiteral("SerialNumber"), QStringLiteral("SIM") + RandomHex(rng, 12).toUpper()},
            {QStringLiteral("Manufacturer"), device.manufacturer},
            {QStringLiteral("Device_Model"), device.model},
            {QStringLiteral("Android_Version"), QString::number(12 + rng() % 3)},
            {QStringLiteral("Android_Id"), RandomHex(rng, 16)},
            {QStringLiteral("Account"), options.user},
            {QStringLiteral("Operator"), op.user},
            {QStringLiteral("Location"), op.location}};
        QList<Record> responses, complements;
        // Respondents are numbered from 1 within each session.
        for (int respondent = 1; respondent <= options.respondents; ++respondent)
            Interview(survey, respondent, rng, &responses, &complements);

        // A kind without records gets no file: the client would import nothing from it and so never
        // ask for its deletion, and the session would come back at every download.
        QStringList files;
        // The Responses file is written before the Complements file of the same session.
        for (const auto& [kind, records] : {std::pair{QStringLiteral("Responses"), &responses},
                                            std::pair{QStringLiteral("Complements"), &complements}}) {
            if (records->isEmpty())
                continue;
            const QString name = kind + QLatin1Char('_') + id + QStringLiteral(".xml");
            // An error here returns with earlier files of this run already written and the counter
            // already advanced.
            if (!WriteFileAtomically(root + QStringLiteral("/sessions/") + name,
                                     SessionDocument(kind, attributes, *records), error))
                return false;
            files.append(name);
        }
        // Reads like "session 8: operator op1 (North), 2 respondents, 14 responses, 1 complements
        // -> Responses_8.xml, Complements_8.xml".
        summaries->append(QStringLiteral("session %1: operator %2%3, %4 respondents, %5 responses, %6 complements%7")
                              .arg(id, op.user.isEmpty() ? QStringLiteral("(none)") : op.user,
                                   op.location.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(op.location))
                              .arg(options.respondents)
                              .arg(responses.size())
                              .arg(complements.size())
                              .arg(files.isEmpty() ? QStringLiteral(", nothing to file")
                                                   : QStringLiteral(" -> ") + files.join(QStringLiteral(", "))));
    }
    return true;
}

} // namespace quillon::tools
