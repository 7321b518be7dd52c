#include "profiles/ModuleTypes.h"
#include "core/Pub.h"

#include <QtTest>

class tst_profiles : public QObject {
    Q_OBJECT
private slots:
    void displayTables();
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
    QCOMPARE(pub.pub_FreqNames_KV.at(1), QStringLiteral("424.42MHz"));
    QCOMPARE(pub.pub_FreqNames_KV.at(20), QStringLiteral("433.92MHz"));
    QCOMPARE(pub.pub_FreqNames_KV.at(40), QStringLiteral("443.92MHz"));
    QCOMPARE(pub.pub_PowerNames_KV.at(0), QStringLiteral("-10dBm"));
    QCOMPARE(pub.pub_PowerNames_KV.at(10), QStringLiteral("0dBm"));
    QCOMPARE(pub.pub_PowerNames_KV.at(30), QStringLiteral("20dBm"));
    QCOMPARE(pub.pub_PowerNames_QD_47A.at(14), QStringLiteral("-35dbm"));
    QCOMPARE(pub.pub_PowerNames_KVL.at(4), QStringLiteral("-8dbm"));
}

QTEST_GUILESS_MAIN(tst_profiles)
#include "tst_profiles.moc"
