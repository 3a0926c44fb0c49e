/*
 * Holds every language-dependent text of the window in a fixed table and looks texts up in it.
 * Each row is keyed by a control's object name, the kind of property it sets and an index, and
 * carries an English and a Portuguese text. CaptionText scans the table for the first row matching
 * all three keys and returns one of its two texts according to the language code. NavigatorHints
 * calls CaptionText once per navigator button to build the ten tool tips in button order. Nothing
 * is cached, so each lookup walks the table again.
 */
#include "Captions.h"

namespace quillon {

namespace {
using P = CaptionProp;
// A row is found by the triple of object name, property kind and index together. One object can
// therefore own several rows, as PageControl1 does with one Tab row per page 0 to 10, and the same
// text can sit under different objects, as SpeedButton1 and SpeedButton3 do. The index is 0
// wherever the property has a single value. The texts are UTF-8 byte strings and only become
// QStrings when a lookup decodes them.
const std::vector<CaptionItem> kTable = {
    {"Label30", P::Text, 0, "Designated trademarks and brands are the property of their respective owners.",
     "Todas as marcas registradas são de seus respectivos proprietários."},
    {"DeleteConfirmText", P::Value, 0, "Delete record?", "Excluir o registro?"},
    {"PageControl1", P::Tab, 0, "Surveys", "Pesquisas"},
    {"PageControl1", P::Tab, 1, "Questions", "Perguntas"},
    {"PageControl1", P::Tab, 2, "Choices", "Opções"},
    {"PageControl1", P::Tab, 3, "Conditionals", "Condições"},
    {"PageControl1", P::Tab, 4, "Complete", "Complete"},
    {"PageControl1", P::Tab, 5, "Browse", "Visualizar"},
    {"PageControl1", P::Tab, 6, "Operators", "Operadores"},
    {"PageControl1", P::Tab, 7, "Synchronization", "Sincronização"},
    {"PageControl1", P::Tab, 8, "Responses", "Respostas"},
    {"PageControl1", P::Tab, 9, "Report", "Relatório"},
    {"PageControl1", P::Tab, 10, "Worksheet", "Planilha"},
    {"BoxDatabase", P::Title, 0, "Database", "Banco de Dados"},
    {"LabeledEdit2", P::EditLabel, 0, "Database full path localization",
     "Caminho completo de localização da base de dados"},
    {"SpeedButton5", P::Hint, 0, "Locate", "Localizar"},
    {"Button1", P::Text, 0, "Restore default", "Restaurar padrão"},
    {"BitBtn1", P::Text, 0, "Edit", "Editar"},
    {"BitBtn2", P::Text, 0, "Post", "Gravar"},
    {"BitBtn3", P::Text, 0, "Cancel", "Cancelar"},
    {"DBNavigator", P::NavHint, 0, "First record", "Primeiro registro"},
    {"DBNavigator", P::NavHint, 1, "Prior record", "Registro anterior"},
    {"DBNavigator", P::NavHint, 2, "Next record", "Próximo registro"},
    {"DBNavigator", P::NavHint, 3, "Last record", "Último registro"},
    {"DBNavigator", P::NavHint, 4, "Insert record", "Insere registro"},
    {"DBNavigator", P::NavHint, 5, "Delete record", "Apaga registro"},
    {"DBNavigator", P::NavHint, 6, "Edit record", "Edita registro"},
    {"DBNavigator", P::NavHint, 7, "Post edit", "Grava edição"},
    {"DBNavigator", P::NavHint, 8, "Cancel edit", "Cancela edição"},
    {"DBNavigator", P::NavHint, 9, "Refresh data", "Atualiza dados"},
    {"DuplicateSurvey", P::Hint, 0, "Duplicate the current survey questionary",
     "Duplica o questionário da pesquisa corrente"},
    {"Label34", P::Text, 0, "(Limited up to 253 for Worksheet data export)",
     "(Limitado até 253 para exportação de dados em Planilha)"},
    {"btnCopyQuestion", P::Hint, 0, "Copy", "Copiar"},
    {"SpeedButton1", P::Hint, 0, "Move up", "Para cima"},
    {"SpeedButton3", P::Hint, 0, "Move up", "Para cima"},
    {"SpeedButton2", P::Hint, 0, "Move down", "Para baixo"},
    {"SpeedButton4", P::Hint, 0, "Move down", "Para baixo"},
    {"grpSync", P::Title, 0, " Synchronization ", " Sincronização "},
    {"grpSync", P::Item, 0, "Upload Survey's Questions to Web", "Carregar Questionário na Web"},
    {"grpSync", P::Item, 1, "Download Responses from Web", "Descarregar Respostas da Web"},
    {"BtnActivate", P::Text, 0, "Activate", "Ativar"},
    {"BtnDeactivate", P::Text, 0, "Deactivate", "Desativar"},
    {"BoxUserId", P::Title, 0, " Norvane's User ", " Usuário Norvane "},
    {"LabeledEdit1", P::EditLabel, 0, "User's Id", "Identificação de Usuário"},
    {"LabeledEdit3", P::EditLabel, 0, "Password", "Senha"},
    {"Label31", P::Text, 0, "Select the date(s) to delete the collection.",
     "Selecione a(s) data(s) de coleta para apagar."},
    {"BtnDelete", P::Text, 0, "Delete", "Apagar"},
    {"GroupBox1", P::Title, 0, " Collection for the period ", " Coletas no período "},
    {"GroupBox2", P::Title, 0, " Collection for the period ", " Coletas no período "},
    {"Label25", P::Text, 0, "from", "de"},
    {"Label24", P::Text, 0, "from", "de"},
    {"Label26", P::Text, 0, "to", "a"},
    {"Label28", P::Text, 0, "to", "a"},
    {"Label27", P::Text, 0, "or", "ou"},
    {"Label29", P::Text, 0, "or", "ou"},
    {"BtnAllDatesReport", P::Text, 0, "ALL", "Tudo"},
    {"BtnAllDatesWorksheet", P::Text, 0, "ALL", "Tudo"},
    {"BtnRunReport", P::Text, 0, "Run", "Executar"},
    {"BtnRunWorksheet", P::Text, 0, "Run", "Executar"},
    {"BtnPrint", P::Text, 0, "Print", "Imprimir"},
    {"BtnExport", P::Text, 0, "Export", "Exportar"},
    {"SaveDialog1", P::Value, 0,
     "Rich Text Format file (*.rtf)|*.RTF|Text file in Standard Data Format (*.txt)|*.TXT|Text file in Comma "
     "Separated Values format (*.csv)|*.CSV",
     "Arquivo formato Rich Text (*.rtf)|*.RTF|Arquivo texto padrão (*.txt)|*.TXT|Arquivo texto separado por vígulas "
     "(*.csv)|*.CSV"},
    {"SPSSCompatible", P::Text, 0, "SPSS® compatible", "SPSS® compatível"},
    {"BtnSave", P::Text, 0, "Save", "Salvar"},
    {"Label33", P::Text, 0, "Press Esc to stop the process!", "Pressione Esc para para o processo!"},
    {"SaveDialog2", P::Value, 0, "Text file in Comma Separated Values format (*.csv)|*.CSV",
     "Arquivo texto separado por vígulas (*.csv)|*.CSV"},
    // the flags explain themselves in their own language, whatever the current one
    {"BrazilFlag", P::Hint, 0, "Clique aqui na bandeira ou\npressione F10 para mundar a língua!",
     "Clique aqui na bandeira ou\npressione F10 para mundar a língua!"},
    {"USAFlag", P::Hint, 0, "Click here on the flag or\npress F10 to change the language!",
     "Click here on the flag or\npress F10 to change the language!"},
};
} // namespace

// Hands out the table itself for callers that walk every row, for example to set all captions in
// one pass. The vector lives for the whole program, so the reference never dangles.
const std::vector<CaptionItem>& CaptionTable()
{
    return kTable;
}

QString CaptionText(const QString& object, CaptionProp prop, const QString& language, int index)
{
    // The comparison is exact and case-sensitive: only "PT-BR" selects Portuguese, so "pt-br" or
    // "PT" falls back to English.
    const bool pt = language == QLatin1String("PT-BR");
    // A linear scan in which the first matching row wins. The cheap integer checks on prop and
    // index run before the string comparison, and the object name must match in case as well.
    // Example: ("PageControl1", Tab, "PT-BR", 3) passes over the Tab rows for pages 0 to 2 and
    // returns "Condições".
    for (const CaptionItem& c : kTable)
        if (c.prop == prop && c.index == index && object == QLatin1String(c.object))
            return QString::fromUtf8(pt ? c.portuguese : c.english);
    // No row matched, so the result is an empty string. A caller that sets it on a control blanks
    // that control's text.
    return QString();
}

// Returns exactly ten hints in button order, which is the positional order DBNavigator::setHints
// assigns them in.
QStringList NavigatorHints(const QString& language)
{
    QStringList hints;
    // Indexes 0 to 9 match the NavHint rows. An index without a row still adds an empty string, so
    // every later hint keeps its position.
    for (int i = 0; i < 10; ++i)
        hints << CaptionText(QStringLiteral("DBNavigator"), CaptionProp::NavHint, language, i);
    return hints;
}

} // namespace quillon
