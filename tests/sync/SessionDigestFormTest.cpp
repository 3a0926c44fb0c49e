// The digest that recognises a session is stored: a new download of the same bytes must give the value
// that an earlier import stored, however the digest is computed now.
#include "UProcess.h"

#include <QCryptographicHash>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace quillon;

namespace {

// The digest's definition, one piece at a time into the hash: each text as its length (32 bits,
// little-endian) and its UTF-16 units, the attributes, the record count, then per record its three
// numbers (32 bits, little-endian) and its answer.
QString definedDigest(const QStringList& attributes, const RecordList& records)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const auto addText = [&hash](QStringView text) {
        const quint32 n = qToLittleEndian(quint32(text.size()));
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(&n), sizeof n));
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(text.utf16()), text.size() * 2));
    };
    for (const QString& a : attributes)
        addText(a);
    const quint32 count = qToLittleEndian(quint32(records.size()));
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(&count), sizeof count));
    for (qsizetype i = 0; i < records.size(); ++i) {
        const SyncRecord& r = records.at(i);
        const qint32 numbers[3] = {qToLittleEndian(r.respondent), qToLittleEndian(r.question),
                                   qToLittleEndian(r.choice)};
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(numbers), sizeof numbers));
        addText(records.answer(r));
    }
    return QString::fromLatin1(hash.result().toHex());
}

TEST(SessionDigestForm, StoredDigestsStillMatch)
{
    // a value stored by earlier versions
    RecordList small;
    small.add(1, 2, 3, u"x");
    small.add(4, 5, 6, u"yz");
    EXPECT_EQ(SessionDigest({QStringLiteral("7"), QStringLiteral("op")}, small),
              QStringLiteral("6b26c92b1b268c5029c29e8d439302fa87f13270a845dc64074741ff9ce2f234"));

    // lists around and far beyond any block the bytes may be gathered in, with texts of every length
    const QString longText(70000, QChar(u'\u00e7'));
    for (const int n : {0, 1, 2000, 4095, 4096, 4097, 30000}) {
        RecordList records;
        for (int i = 0; i < n; ++i)
            records.add(i / 50 + 1, i % 50, i % 7 - 3,
                        i % 997 == 5 ? QStringView(longText) : QStringView(longText).left(i % 40));
        const QStringList attributes{QStringLiteral("17"), QString(), QStringLiteral("Operador Ação"),
                                     longText.left(n % 300)};
        EXPECT_EQ(SessionDigest(attributes, records), definedDigest(attributes, records)) << n;
    }
}

} // namespace
