#pragma once

// Answers of status 200 to Pi-hole's Teleporter download, as a proxy's page or a cut transfer
// gives them, for the tables of the flows that keep the archive.

#include "StandInPihole.h"

#include <QtTest>

namespace TeleporterAnswers {

// Made by another zip writer than the stand-in's: deflated, two files.
inline QByteArray smallZip()
{
    return QByteArray::fromHex(
        "504b0304140000000800f716245ed56a35131e00000020000000160000006574632f7069686f6c652f706968"
        "6f6c652e746f6d6c8b4ec92b8ee55250282d282e294a4dcc2d56b055885632d40343a5582e00504b03041400"
        "00000800f716245ef07ce2201400000014000000090000006574632f686f737473333432d733004243859cfc"
        "e4c49c8cfce2122e00504b01021403140000000800f716245ed56a35131e0000002000000016000000000000"
        "00000000008001000000006574632f7069686f6c652f7069686f6c652e746f6d6c504b010214031400000008"
        "00f716245ef07ce22014000000140000000900000000000000000000008001520000006574632f686f737473"
        "504b050600000000020002007b0000008d0000000000");
}

// Columns "body" and "reason" (the refusal's sentence; empty: the archive is kept).
inline void addRows()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("reason");
    const QString incomplete =
        QStringLiteral("Pi-hole's Teleporter archive is incomplete (its zip directory is missing "
                       "or does not match its contents).");
    QTest::newRow("a small zip") << smallZip() << QString();
    QTest::newRow("an HTML page")
        << QByteArray("<!DOCTYPE html><html><body>Sign in to continue</body></html>\n")
        << QStringLiteral("Pi-hole's answer is not a Teleporter archive (not a zip file).");
    QTest::newRow("a zip cut short") << smallZip().chopped(40) << incomplete;
    QByteArray damaged = smallZip();
    damaged.replace(0x52, 4, "XXXX"); // the second file's local header, which the directory names
    QTest::newRow("a zip with a damaged file header") << damaged << incomplete;
    // The files' data, then an end record whose directory, right before it, lists none of them.
    const QByteArray noFiles =
        smallZip().left(0x8d) + QByteArray::fromHex("504b05060000000000000000000000008d0000000000");
    QTest::newRow("a zip that lists no files")
        << noFiles << QStringLiteral("Pi-hole's Teleporter archive holds no files.");
    QTest::newRow("an empty body")
        << QByteArray()
        << QStringLiteral("Pi-hole sent an empty answer instead of its Teleporter archive.");
}

// The next download answers 200 with `body`.
inline void answerWith(StandInPihole &pihole, const QByteArray &body)
{
    StandInPihole::Fault answer;
    answer.status = 200;
    answer.body = body;
    answer.method = QStringLiteral("GET");
    pihole.inject(QStringLiteral("/api/teleporter"), answer);
}

} // namespace TeleporterAnswers
