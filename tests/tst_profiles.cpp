/*
 * Checks the display tables that fillDisplayTables writes into a Pub, and how modeTypeFromName
 * turns a typed name into a module type. The table test reads the sizes and some fixed entries.
 * The name test runs once per row supplied by its _data slot, and the tests share no state.
 */
#include "core/Pub.h"
#include "profiles/ModuleTypes.h"

#include <QtTest>

class tst_profiles : public QObject {
    Q_OBJECT
private slots:
    void displayTables();
    void typeFromArgument_data();
    void typeFromArgument();
};

void tst_profiles::displayTables()
{
    Pub pub;
    fillDisplayTables(pub);
    QCOMPARE(pub.pub_PowerNames_QD_47A.size(), 15);
    QCOMPARE(pub.pub_PowerNames_KVL.size(), 5);
    QCOMPARE(pub.pub_PowerNames_KV.size(), 31);
    QCOMPARE(pub.pub_BaudNames.size(), 7);
    QCOMPARE(pub.pub_FreqNames_KV.size(), 41);
    QCOMPARE(pub.pub_FreqNames_KV.at(0), QStringLiteral("423.92MHz"));
    // Entries 0 and 1 fix the step at 0.5 MHz, so index 20 gives 423.92 + 20 × 0.5 = 433.92.
    QCOMPARE(pub.pub_FreqNames_KV.at(1), QStringLiteral("424.42MHz"));
    QCOMPARE(pub.pub_FreqNames_KV.at(20), QStringLiteral("433.92MHz"));
    QCOMPARE(pub.pub_FreqNames_KV.at(40), QStringLiteral("443.92MHz"));
    QCOMPARE(pub.pub_PowerNames_KV.at(0), QStringLiteral("-10dBm"));
    // KV power in dBm is the index minus 10.
    QCOMPARE(pub.pub_PowerNames_KV.at(10), QStringLiteral("0dBm"));
    QCOMPARE(pub.pub_PowerNames_KV.at(30), QStringLiteral("20dBm"));
    QCOMPARE(pub.pub_PowerNames_QD_47A.at(14), QStringLiteral("-35dbm"));
    QCOMPARE(pub.pub_PowerNames_KVL.at(4), QStringLiteral("-8dbm"));
}

void tst_profiles::typeFromArgument_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("type");
    QTest::newRow("QD") << "QD" << ModeType::QD_47A;
    QTest::newRow("qd") << "qd" << ModeType::QD_47A;
    QTest::newRow("QD_47A") << "QD_47A" << ModeType::QD_47A;
    QTest::newRow("qd_47a") << "qd_47a" << ModeType::QD_47A;
    QTest::newRow("KVL") << "KVL" << ModeType::KVL;
    QTest::newRow("kvl") << "kvl" << ModeType::KVL;
    QTest::newRow("星KVL") << QStringLiteral("星KVL") << ModeType::KVL;
    QTest::newRow("Kv") << "Kv" << ModeType::KV;
    QTest::newRow("星kv") << QStringLiteral("星kv") << ModeType::KV;
    // Unmatched names expect a null QString, which QCOMPARE treats as equal to an empty one. The
    // whole text must match, so a trailing blank is enough to find no type.
    QTest::newRow("none") << "-" << QString();
    QTest::newRow("empty") << "" << QString();
    QTest::newRow("KV with a blank") << "KV " << QString();
    QTest::newRow("QD_47") << "QD_47" << QString();
    QTest::newRow("other") << "XYZ" << QString();
}

void tst_profiles::typeFromArgument()
{
    QFETCH(QString, text);
    QFETCH(QString, type);
    QCOMPARE(modeTypeFromName(text), type);
}

QTEST_GUILESS_MAIN(tst_profiles)
#include "tst_profiles.moc"
