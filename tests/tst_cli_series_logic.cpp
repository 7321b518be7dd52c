// A series' judgement of the modules it meets, on the fake clock: modules put on and
// taken off the simulated port at chosen moments of their round, one with a loose
// contact, one that restarts after its setting. Every module the series meets is set
// and has a line of its own; a flaky one has one line.
#include "cli/CliOptions.h"
#include "cli/CliOutput.h"
#include "cli/CliSession.h"
#include "cli/CliValues.h"
#include "cli/Series.h"
#include "core/Pub.h"
#include "kit/FakeClock.h"
#include "kit/SimComPort.h"
#include "kit/TimedLine.h"
#include "platform/Interrupt.h"
#include "profiles/ModuleTypes.h"
#include "protocol/HexCodec.h"

#include <QtTest>

#include <cstdio>
#include <memory>
#include <optional>

namespace {

const QStringList kTarget{"netid=1234", "power=10", "airbaud=4", "channel=05"};

// A factory-fresh 星KV module's query answer.
QByteArray freshSettings()
{
    return QByteArray::fromHex("AA5C00000000001E00040014000000120000");
}

QByteArray withCommand(QByteArray f, quint8 command)
{
    f[1] = char(command);
    f[17] = char(frameChecksum(f));
    return f;
}

// A module on the adapter, and what the series did to it.
struct SimModule {
    QByteArray settings = freshSettings();
    int setCount = 0;      // setting frames it took
    int skipEvery = 0;     // every n-th frame unanswered (a loose contact)
    int heard = 0;         // frames it heard
    quint32 deafUntil = 0; // restarting after a setting until then
    int restartMs = 0;     // deaf this long after each setting
};

// The adapter with the modules a technician puts on it, and one series on it. A module
// answers 20 ms after each frame it hears; a trigger may take it off as a frame comes
// (before it is answered) and put the next one on a while later.
struct Line {
    using Module = SimModule;

    Line()
    {
        fillDisplayTables(pub);
        o.port = QStringLiteral("COM3");
        o.ports = {o.port};
        o.type = ModeType::KV;
        o.command = QStringLiteral("series");
        o.args = QStringList{QStringLiteral("set")} + kTarget;
        o.bell = QStringLiteral("none");
        fields = *parseSetArguments(kTarget, o.type).fields;
        auto owned = std::make_unique<SimComPort>();
        port = owned.get();
        port->setAvailablePorts({QStringLiteral("COM3")});
        port->setPort(QStringLiteral("COM3"));
        port->Open();
        port->setResponder([this](const QByteArray &w) {
            respond(w);
            return QByteArray();
        });
        line = std::make_unique<TimedLine>(clock, *port);
        session = std::make_unique<PortSession>(o, std::move(owned), clock, *line);
    }

    void respond(const QByteArray &w)
    {
        ++frames;
        if (frames > 400) // a series that never ends: stop it
            interrupts.deliver();
        const quint8 command = quint8(w.at(1));
        if (const auto t = triggers.find(command); t != triggers.end()) {
            const std::function<void()> action = t.value();
            triggers.erase(t);
            action();
        }
        if (!on)
            return;
        Module &m = modules[*on];
        ++m.heard;
        if (m.skipEvery > 0 && m.heard % m.skipEvery == 0)
            return;
        if (qint32(clock.now - m.deafUntil) < 0)
            return;
        QByteArray answer;
        if (command == 0x5C) {
            answer = withCommand(m.settings, 0x5C);
        } else if (command == 0x59) {
            answer = QByteArrayLiteral("V1.0\r\n");
        } else if (command == 0x5A || command == 0x5E) {
            m.settings = withCommand(w, 0x5C);
            ++m.setCount;
            answer = withCommand(w, 0x5B);
            if (m.restartMs > 0)
                m.deafUntil = clock.now + quint32(m.restartMs);
        }
        if (!answer.isEmpty())
            line->after(20, answer);
        if (done && done())
            interrupts.deliver();
    }

    // A module put on now; its index.
    int putOn(const Module &m = Module())
    {
        modules.append(m);
        on = int(modules.size()) - 1;
        return *on;
    }
    // When the frame with this command comes, the module is taken off before it answers,
    // and the next one put on pauseMs later.
    void swapAt(quint8 command, int pauseMs)
    {
        triggers.insert(command, [this, pauseMs] {
            on.reset();
            line->afterDo(quint32(pauseMs), [this] { putOn(); });
        });
    }

    // Runs the series until done() holds after a frame (or it stops); its output lines.
    QStringList run()
    {
        std::FILE *out = std::tmpfile();
        std::FILE *err = std::tmpfile();
        {
            CliOutput output(false, out, err, CliLanguage::Chinese);
            SeriesTally tally(o.count, o.stopOnFail);
            Series series(o, pub, output, *session, interrupts, fields, nullptr, tally);
            series.run();
        }
        const auto read = [](std::FILE *f) {
            std::rewind(f);
            QByteArray bytes;
            char buf[4096];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
                bytes.append(buf, qsizetype(n));
            std::fclose(f);
            return QString::fromUtf8(bytes).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        };
        lines = read(out);
        notes = read(err);
        return lines;
    }

    Pub pub;
    CliOptions o;
    BuilderFields fields;
    FakeClock clock{1000};
    SimComPort *port = nullptr;
    std::unique_ptr<TimedLine> line;
    InterruptWatcher interrupts;
    std::unique_ptr<PortSession> session;
    QList<Module> modules;
    std::optional<int> on;
    QHash<quint8, std::function<void()>> triggers;
    std::function<bool()> done;
    int frames = 0;
    QStringList lines;
    QStringList notes;
};

} // namespace

class tst_cli_series_logic : public QObject {
    Q_OBJECT
private slots:
    void takenOffMidRound_data();
    void takenOffMidRound();
    void flakyModuleHasOneLine_data();
    void flakyModuleHasOneLine();
    void restartAfterSetting_data();
    void restartAfterSetting();
};

void tst_cli_series_logic::takenOffMidRound_data()
{
    QTest::addColumn<int>("command"); // the frame at which A is taken off
    QTest::addColumn<int>("pause");   // until B is put on
    QTest::addColumn<int>("retries");
    QTest::addColumn<bool>("atReadBack"); // A taken off at its read-back, after its setting
    for (const int pause : {200, 500, 800, 1000}) {
        QTest::addRow("at the version, %d ms", pause) << 0x59 << pause << 0 << false;
        QTest::addRow("at the version, %d ms, a retry allowed", pause) << 0x59 << pause << 1 << false;
        QTest::addRow("at the setting, %d ms", pause) << 0x5A << pause << 0 << false;
        QTest::addRow("at the setting, %d ms, a retry allowed", pause) << 0x5A << pause << 1 << false;
        QTest::addRow("at the read-back, %d ms", pause) << 0x5C << pause << 0 << true;
        QTest::addRow("at the read-back, %d ms, a retry allowed", pause) << 0x5C << pause << 1 << true;
    }
}

// Module A taken off within its round, a factory-fresh B (answering as A did at first)
// put on: A has its FAIL line, B is set and has its own line.
void tst_cli_series_logic::takenOffMidRound()
{
    QFETCH(int, command);
    QFETCH(int, pause);
    QFETCH(int, retries);
    QFETCH(bool, atReadBack);
    Line l;
    l.o.retries = retries;
    l.putOn();
    if (atReadBack)
        l.triggers.insert(0x5A, [&l, pause] { l.swapAt(0x5C, pause); });
    else
        l.swapAt(quint8(command), pause);
    l.done = [&l] { return l.modules.size() == 2 && l.modules.at(1).setCount > 0 && l.on == 1; };
    const QStringList lines = l.run();
    QVERIFY2(lines.size() == 2, qPrintable(lines.join('\n') + "\n--\n" + l.notes.join('\n')));
    QVERIFY2(lines.at(0).contains(QStringLiteral("#1 ")) && lines.at(0).contains(QStringLiteral(" FAIL（")),
             qPrintable(lines.join('\n')));
    QVERIFY2(lines.at(1).endsWith(QStringLiteral(" OK")), qPrintable(lines.join('\n') + "\n--\n" + l.notes.join('\n')));
    QCOMPARE(l.modules.at(1).setCount, 1);
    QCOMPARE(l.modules.at(0).setCount, atReadBack ? 1 : 0);
}

void tst_cli_series_logic::flakyModuleHasOneLine_data()
{
    QTest::addColumn<int>("skipEvery");
    QTest::addColumn<QString>("reason");
    QTest::newRow("every second frame unanswered") << 2 << "版本读取失败，模块没有响应";
    QTest::newRow("every third frame unanswered") << 3 << "组网ID:应为1234，回读为0000";
}

// A module with a loose contact: one FAIL line with the reason, said once to be flaky,
// no more lines while it fails so.
void tst_cli_series_logic::flakyModuleHasOneLine()
{
    QFETCH(int, skipEvery);
    QFETCH(QString, reason);
    Line l;
    SimModule m;
    m.skipEvery = skipEvery;
    l.putOn(m);
    l.done = [&l] { return l.frames >= 120; };
    const QStringList lines = l.run();
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.at(0).contains(QStringLiteral(" FAIL（") + reason), qPrintable(lines.join('\n')));
    QCOMPARE(l.notes.filter(QStringLiteral("仍有命令没有应答")).size(), 1);
}

void tst_cli_series_logic::restartAfterSetting_data()
{
    QTest::addColumn<int>("settle");
    QTest::addColumn<bool>("ok");
    QTest::newRow("the settle by default") << 3000 << true;
    QTest::newRow("a settle too short") << 500 << false;
}

// A module silent for 1.5 s after its setting (it restarts): the read-back waits for it
// within the settle time.
void tst_cli_series_logic::restartAfterSetting()
{
    QFETCH(int, settle);
    QFETCH(bool, ok);
    Line l;
    l.o.settleMs = settle;
    l.o.count = 1;
    SimModule m;
    m.restartMs = 1500;
    l.putOn(m);
    const QStringList lines = l.run();
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.at(0).endsWith(QStringLiteral(" OK")) == ok, qPrintable(lines.join('\n')));
}

QTEST_GUILESS_MAIN(tst_cli_series_logic)
#include "tst_cli_series_logic.moc"
