/*
 * Sets the display labels of the data module's datasets to English or Portuguese captions from
 * fixed tables, one table per dataset. Each entry names a field and gives both captions; fields a
 * dataset lacks are skipped. Labels change only on datasets that are active at the time of the
 * call, and the two boolean question columns also get localized yes/no texts.
 */
#include "UDataModule.h"

namespace quillon {

namespace {

// A field name with its English and Portuguese caption; names are read as Latin-1, captions as
// UTF-8.
struct FieldCaption
{
    const char* field;
    const char* english;
    const char* portuguese;
};

// RecId keeps its own name as the English caption.
const FieldCaption kSurveys[] = {{"RecId", "RecId", "Registro"},
                                 {"Name", "Name", "Nome"},
                                 {"Comments", "Comments", "Comentários"},
                                 {"Introduction", "Introduction", "Introdução"},
                                 {"Closing", "Closing", "Conclusão"}};
const FieldCaption kQuestions[] = {{"RecId", "RecId", "Registro"},          {"Survey", "Survey", "Pesquisa"},
                                   {"Sequence", "Sequence", "Sequência"},   {"Summary", "Summary", "Sumário"},
                                   {"Question", "Question", "Pergunta"},    {"FormType", "Form Type", "Formulário"},
                                   {"Complete", "Complete", "Complemento"}, {"Label", "Label", "Legenda"},
                                   {"Required", "Required", "Requerido"}};
const FieldCaption kTypes[] = {{"Code", "Code", "Código"}, {"FormType", "Form Type", "Tipo de Formulário"}};
const FieldCaption kChoices[] = {{"RecId", "RecId", "Registro"},
                                 {"Question", "Question", "Pergunta"},
                                 {"Sequence", "Sequence", "Sequência"},
                                 {"Choice", "Choice", "Opção"},
                                 {"Description", "Description", "Descrição"}};
const FieldCaption kConditionals[] = {{"RecId", "RecId", "Registro"},
                                      {"Survey", "Survey", "Pesquisa"},
                                      {"Question", "Question", "Pergunta"},
                                      {"Choice", "Choice", "Opção"},
                                      {"JumpTo", "Jump To", "Pular para"},
                                      {"QuestionBase", "Question Base", "Pergunta Base"},
                                      {"WhenChoices", "When Choices", "Quando for Opção"},
                                      {"JumpToQuestion", "Jump To Question", "Pular para Pergunta"}};
const FieldCaption kOperators[] = {
    {"User", "User", "Usuário"},      {"Password", "Password", "Senha"},     {"Location", "Location", "Localização"},
    {"Target", "Target", "Objetivo"}, {"Serial", "Serial No.", "No.Serial"}, {"LastSync", "Last Sync", "Últ.Sincr."},
    {"Log", "Log", "Diário"}};
// Only two fields are captioned on the responses query view.
const FieldCaption kResponses[] = {{"Collection", "Collection", "Coleta"}, {"Records", "Records", "Registros"}};

// The array reference lets N come from the table, so the loop covers every entry; each field is
// looked up by name and a missing one is left alone.
template <size_t N> void apply(Dataset& ds, const FieldCaption (&table)[N], bool pt)
{
    if (!ds.active())
        return;
    for (const FieldCaption& c : table)
        if (Field* f = ds.findField(QString::fromLatin1(c.field)))
            f->displayLabel = QString::fromUtf8(pt ? c.portuguese : c.english);
}

} // namespace

void TData::ApplyFieldCaptions(const QString& language)
{
    // Only the exact text "PT-BR" selects Portuguese; any other value, including lower case or
    // empty, gives English.
    const bool pt = language == QLatin1String("PT-BR");
    apply(TSurveys, kSurveys, pt);
    apply(TQuestions, kQuestions, pt);
    apply(TTypes, kTypes, pt);
    apply(TChoices, kChoices, pt);
    apply(TConditionals, kConditionals, pt);
    apply(TOperators, kOperators, pt);
    apply(QResponses, kResponses, pt);
    // The Complete and Required columns show their values through the localized pair, in the same
    // "Yes;No" form that Field::displayValues uses.
    if (TQuestions.active()) {
        const QString yesNo = pt ? QStringLiteral("Sim;Não") : QStringLiteral("Yes;No");
        for (const char* name : {"Complete", "Required"})
            if (Field* f = TQuestions.findField(QString::fromLatin1(name)))
                f->displayValues = yesNo;
    }
}

} // namespace quillon
