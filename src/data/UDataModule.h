#pragma once

#include "Database.h"
#include "Dataset.h"
#include "ScratchQuery.h"
#include "WorksheetTable.h"

#include <QHash>
#include <QObject>
#include <QStringList>
#include <optional>
#include <thread>

namespace quillon {

// The names of the ten form types, by code 1..10, in the language of the code.
QString FormTypeName(int code, const QString& languageCode);
// The most choices a question of this form type may have.
int ChoiceLimit(int formType);

// Provider state as found on this machine: the Qt SQL drivers and the unixODBC driver names.
struct ProviderState
{
    bool JetAvailable = false;
    bool Access10Available = false;
    bool AceAvailable = false;
    QString AccessProvider;
    QString SqlServerProvider;
    QString MySqlDriver;
    QString PostgreSqlDriver;
};
ProviderState DetectProviders(const QStringList& qtDrivers, const QStringList& odbcDrivers);
// Driver names from the unixODBC driver list (odbcinst.ini).
QStringList InstalledOdbcDrivers();

// The connection string for one engine, from the provider state given.
QString CreateStringConnection(const ProviderState& providers, const QString& driver, const QString& server,
                               bool winSecurity, const QString& username, const QString& password,
                               const QString& database);

// The data module: the one connection, the scratch queries and every view of the tables, with the
// handlers that run when they open, insert and store rows.
class TData : public QObject
{
    Q_OBJECT
public:
    explicit TData(QObject* parent = nullptr);
    ~TData() override;

    // provider detection; also fills the provider state of the program-wide state
    void DataModuleCreate();
    void DataModuleCreate(const QStringList& qtDrivers, const QStringList& odbcDrivers);

    // settings (file named by IniFileName)
    void ReadIniFile();
    void WriteIniFile();

    QString CreateStringConnection(const QString& driver, const QString& server, bool winSecurity,
                                   const QString& username, const QString& password, const QString& database) const;
    void OpenDatabase();
    void CloseDatabase();
    void CreateAccessDatabase(const QString& path);
    void CompactMDB(const QString& path);
    // Close, compact the local file, reopen: what a delete of surveys or collections ends with.
    void CompactAndReopen();
    void CheckDatabases();
    bool CheckFields(const QString& table, const QString& column, FieldType type, int length);

    // handlers
    void AnyTableAfterOpen(Dataset& ds);
    void FillFormTypes(Dataset& ds);
    void ClearNullsBeforePost(Dataset& ds);
    void TQuestionsAfterInsert(Dataset& ds);
    void TChoicesAfterInsert(Dataset& ds);
    void TSurveysAfterScroll(Dataset& ds);
    void QResponsesBeforeOpen(Dataset& ds);
    void QResponsesAfterOpen(Dataset& ds);

    // The collections list is read only where it is shown: following the surveys closes it, and
    // whether the current survey has any answer is answered by the indexes alone.
    bool SurveyHasCollections() const;
    void OpenCollections();
    // The same read on a connection of its own in a thread of its own, so that the window stays
    // free while the answers are counted: returns at once; QResponses is opened with the rows on
    // this thread and collectionsRead() follows. Asked again while one runs, it runs once more.
    void ReadCollectionsInBackground();
    bool collectionsReading() const { return m_collectionsThread.joinable(); }
    qlonglong CurrentSurveyId() const;

    // Display labels and Yes/No texts of the fields of the open views, in the language given.
    void ApplyFieldCaptions(const QString& language);

    // The datasets in the order they are opened; closing runs the reverse.
    QList<Dataset*> openOrder();
    QString sql(Sql id) const { return Conn.dialect().text(id); }

    Database Conn;
    ScratchQuery SQLCmd;
    ScratchQuery SQLTmp;
    ScratchQuery SQLDup;
    Dataset TSurveys;
    Dataset TQuestions;
    Dataset TTypes;
    Dataset TChoices;
    Dataset TConditionals;
    Dataset TOperators;
    Dataset TJumpTo;
    Dataset TBase;
    Dataset TOptions;
    WorksheetTable TWorksheet;
    Dataset QResponses;

    // Statements the last CheckDatabases sent (creation and upgrade), for the record.
    QStringList lastSchemaStatements;

signals:
    // A background read of the collections ended; `error` is empty when QResponses holds its rows.
    void collectionsRead(const QString& error);

private:
    void collectionsArrived(const QList<QVariantList>& rows, qlonglong survey, int generation, const QString& error);
    void waitForCollections();
    std::thread m_collectionsThread;
    bool m_collectionsAgain = false;
    int m_generation = 0;                                // a new one for every opening of the database
    std::optional<QList<QVariantList>> m_collectionRows; // rows read in the background, for the next open
    void wireDatasets();
    // The jump rule's choice text when the choice is not one of the current question's.
    QVariant choiceTextInSurvey(const Dataset& conditionals, int row, const QVariant& choice) const;
    void createMissingTables();
    void upgradeImportedSessions();
    mutable QHash<QString, QVariant> m_choiceTexts; // "survey/choice" -> text, until choices change
};

// The one data module of the running program.
TData* Data();
void setData(TData* data);

} // namespace quillon
