// Benchmarks of the running program: each mode drives a real main window on the real
// serial component against the module simulator over a pseudo-terminal, or against
// nothing where no line is needed, and prints RESULT lines that bench/run gathers.
// Start-up, idle and the flood beside the peers are measured from outside by yf_peers.
//
//   yf_bench flood BYTES LOG       receive a burst of BYTES; LOG 1 turns logging on
//   yf_bench traffic               traffic-list append cost at 1,000 and 200,000 lines; save
//   yf_bench click ROUNDS          click on 查询设置 to the frame's last byte at the simulator
//   yf_bench reply ROUNDS          the reply's last byte to the decoded labels on screen
//   yf_bench soak MINUTES          automatic repeat against the simulator
#include "BenchSupport.h"
#include "core/TextFile.h"

#include "core/Pub.h"
#include "protocol/HexCodec.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>

namespace {

// Runs the event loop until pred holds or timeoutMs passed; true when it held. The
// condition is looked at every millisecond, and the thread sleeps in between.
bool spinUntil(const std::function<bool()> &pred, int timeoutMs)
{
    if (pred())
        return true;
    QEventLoop loop;
    QTimer check;
    check.setTimerType(Qt::PreciseTimer);
    bool held = false;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (pred()) {
            held = true;
            loop.quit();
        }
    });
    QTimer::singleShot(timeoutMs, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    check.start(1);
    loop.exec();
    return held || pred();
}

// Runs the event loop for ms milliseconds, sleeping while there is nothing to do.
void spinFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The longest time the event loop did not answer a 5 ms timer, from construction
// until stop().
class StallWatch {
public:
    StallWatch()
    {
        m_beat.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_beat, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        m_clock.start();
        m_beat.start(5);
    }
    void stop() { m_beat.stop(); }
    double longestMs() const { return double(m_longest) / 1e6; }

private:
    QElapsedTimer m_clock;
    QTimer m_beat;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

int fail(const char *what)
{
    std::fprintf(stderr, "yf_bench: %s\n", what);
    return 1;
}

// ---------------------------------------------------------------- receive flood

int flood(qint64 bytes, bool log)
{
    SimProcess sim;
    if (!sim.start({"--type", "KV", "--stdin-control"}))
        return fail("simulator did not start");
    BenchWindow w(QStringLiteral("星KV"), sim.pty, log);
    TF_QD_47A &win = *w.window;
    Pub &pub = win.pubValues();
    if (!win.port().Connected())
        return fail("port did not open");
    spinFor(300);

    QByteArray data(bytes, Qt::Uninitialized);
    QRandomGenerator rng(1234);
    for (auto &c : data)
        c = char(rng.bounded(256));
    const std::string cmd = "send " + data.toHex().toStdString();
    const qint32 count0 = pub.pub_RecCount;
    const qsizetype log0 = pub.pub_LogList.size();

    QCoreApplication::processEvents();
    const long rss0 = rssKiB();
    resetPeakRss();
    StallWatch stalls; // while the flood comes in and is listed
    sim.command(cmd);
    if (!spinUntil([&] { return pub.pub_RecCount > count0; }, 20000))
        return fail("no byte arrived");
    const auto tFirst = BenchClock::now();
    if (!spinUntil([&] { return qint64(pub.pub_RecCount - count0) >= bytes; }, 600000))
        return fail("flood not drained");
    const auto tDrained = BenchClock::now();
    // The tick takes it as one reply; wait until it is in the list and painted.
    if (!spinUntil([&] { return pub.pub_RecBuffer.isEmpty() && !win.mmo1->document()->isEmpty(); }, 600000))
        return fail("reply not listed");
    const auto tListed = BenchClock::now();
    stalls.stop();
    spinFor(300);
    const long peak = peakRssKiB();

    const QString expected = BytesToHexText(data);
    const QStringList lines = win.trafficLines();
    QString received;
    for (const QString &l : lines) {
        const int at = int(l.indexOf(QStringLiteral("█Rec:")));
        if (at >= 0)
            received += l.mid(at + 5);
    }
    const bool exact = received == expected;
    const double text = double(win.mmo1->document()->characterCount() + win.eCmd_2->text().size()
                               + pub.pub_RecLast.size() + pub.pub_RecSuccess.size())
        * 2.0;
    // The log list keeps a bounded tail; the rest went to the log's file as it came.
    double logText = 0;
    for (qsizetype i = qMin(log0, pub.pub_LogList.size()); i < pub.pub_LogList.size(); ++i)
        logText += double(pub.pub_LogList.at(i).size()) * 2.0;
    const qint64 logFile = pub.logFile.workPath.isEmpty() ? 0 : QFileInfo(pub.logFile.workPath).size();
    const char *k = log ? "flood_log" : "flood";
    result(QByteArray(k).append("_bytes").constData(), double(bytes));
    result(QByteArray(k).append("_bytes_per_s").constData(), double(bytes) / (msBetween(tFirst, tDrained) / 1000.0));
    result(QByteArray(k).append("_listed_ms").constData(), msBetween(tDrained, tListed));
    result(QByteArray(k).append("_gap_ms").constData(), stalls.longestMs());
    result(QByteArray(k).append("_peak_growth_kib").constData(), double(peak - rss0));
    result(QByteArray(k).append("_text_held_kib").constData(), (text + logText) / 1024.0);
    result(QByteArray(k).append("_log_file_kib").constData(), double(logFile) / 1024.0);
    result(QByteArray(k).append("_exact").constData(), exact ? 1 : 0);
    result(QByteArray(k).append("_reply_lines").constData(),
           double(std::count_if(lines.begin(), lines.end(),
                                [](const QString &l) { return l.contains(QStringLiteral("█Rec:")); })));
    return exact && w.boxes.isEmpty() ? 0 : fail("received text differs from what was sent, or an error was shown");
}

// ---------------------------------------------------------------- traffic list

int traffic()
{
    // Two windows side by side, one list at 1,000 lines and one at 200,000; rounds of
    // appends alternate between them, so load and clock changes hit both alike.
    BenchWindow small(QStringLiteral("星KV"));
    BenchWindow big(QStringLiteral("星KV"));
    TF_QD_47A &win = *big.window;
    BenchWindow &w = big;
    const QString send = QStringLiteral("12:34:56 Send:AA 5A 00 00 00 00 00 0A 00 04 00 05 00 00 00 12 00 29");
    const QString rec = QStringLiteral("12:34:57█Rec:AA 5B 00 00 00 00 00 0A 00 04 00 05 00 00 00 12 00 2A ");
    auto fillTo = [&](TF_QD_47A &t, int n) {
        ModulePanel &panel = t;
        int have = int(t.trafficLines().size());
        while (have < n) {
            panel.addTrafficLine(have % 2 ? rec : send);
            if (++have % 1000 == 0)
                QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
    };
    // Mean cost of one round of appends, as the tick makes them, alone or each with the
    // repaint that the event loop does after it.
    auto round = [&](TF_QD_47A &t, int count, bool paint) {
        ModulePanel &panel = t;
        const auto t0 = BenchClock::now();
        for (int i = 0; i < count; ++i) {
            panel.addTrafficLine(i % 2 ? rec : send);
            if (paint) {
                t.mmo1->viewport()->repaint();
                QCoreApplication::processEvents();
            }
        }
        const double us = msBetween(t0, BenchClock::now()) * 1000.0 / count;
        QCoreApplication::processEvents();
        return us;
    };
    fillTo(*small.window, 1000);
    const long rss0 = rssKiB();
    fillTo(win, 1000);
    const int chars1k = win.mmo1->document()->characterCount();
    fillTo(win, 200000);
    result("traffic_rss_bytes_per_line", double(rssKiB() - rss0) * 1024.0 / 199000);
    result("traffic_text_bytes_per_line", double(win.mmo1->document()->characterCount() - chars1k) * 2.0 / 199000);
    std::vector<double> a1, a2, p1, p2;
    for (int r = 0; r < 7; ++r) {
        a1.push_back(round(*small.window, 100, false));
        a2.push_back(round(win, 100, false));
        p1.push_back(round(*small.window, 20, true));
        p2.push_back(round(win, 20, true));
    }
    result("traffic_us_per_line_1k", median(a1));
    result("traffic_us_per_line_200k", median(a2));
    result("traffic_us_per_painted_line_1k", median(p1));
    result("traffic_us_per_painted_line_200k", median(p2));

    const int lines = int(win.trafficLines().size());
    // The click comes from the event loop, as a user's does; a 5 ms timer notes the
    // longest time the loop did not answer until the save reported its end.
    const QString done = QStringLiteral("数据已经保存在：") + w.appPath + QStringLiteral("DataSave.txt");
    QElapsedTimer t;
    t.start();
    StallWatch stalls;
    QTimer::singleShot(0, win.btn5, [&] { win.btn5->click(); });
    const bool saved = spinUntil([&] { return win.statusMessage() == done || !w.boxes.isEmpty(); }, 120000);
    const double saveMs = double(t.nsecsElapsed()) / 1e6;
    spinFor(20);
    stalls.stop();
    const QString path = w.appPath + QStringLiteral("DataSave.txt");
    const qint64 size = QFileInfo(path).size();

    // Reference: the same bytes, already encoded, written in one call.
    QFile in(path);
    in.open(QIODevice::ReadOnly);
    const QByteArray bytes = in.readAll();
    in.close();
    t.restart();
    {
        QFile out(w.appPath + QStringLiteral("ref.txt"));
        out.open(QIODevice::WriteOnly);
        out.write(bytes);
        out.flush();
    }
    const double refMs = double(t.nsecsElapsed()) / 1e6;
    result("traffic_save_lines", lines);
    result("traffic_save_bytes", double(size));
    result("traffic_save_ms", saveMs);
    result("traffic_save_ref_ms", refMs);
    result("traffic_save_gap_ms", stalls.longestMs());

    // The user's first key typed into the full list, which takes every pack apart first,
    // and what the list holds more afterwards.
    QTest::mouseClick(win.mmo1->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    QCoreApplication::processEvents();
    const long rssKey = rssKiB();
    t.restart();
    QTest::keyClick(win.mmo1, Qt::Key_X);
    const double keyMs = double(t.nsecsElapsed()) / 1e6;
    QCoreApplication::processEvents();
    result("traffic_first_key_ms", keyMs);
    result("traffic_first_key_rss_bytes_per_line", double(rssKiB() - rssKey) * 1024.0 / lines);
    return saved && w.boxes.isEmpty() && size == bytes.size() ? 0 : fail("save failed");
}

// ---------------------------------------------------------------- click to wire

int clickToWire(int rounds)
{
    SimProcess sim;
    if (!sim.start({"--type", "KV"}))
        return fail("simulator did not start");
    BenchWindow w(QStringLiteral("星KV"), sim.pty);
    TF_QD_47A &win = *w.window;
    if (!win.port().Connected())
        return fail("port did not open");
    spinFor(300);
    std::vector<double> each;
    for (int i = 0; i < rounds; ++i) {
        sim.takeAll();
        const auto t0 = BenchClock::now();
        QTest::mouseClick(win.btn2, Qt::LeftButton);
        const auto rx = sim.waitLine("RX AA 5C", 5000);
        if (!rx)
            return fail("the frame did not reach the simulator");
        each.push_back(msBetween(t0, rx->at));
        spinFor(250); // the reply is taken and decoded before the next click
    }
    result("click_to_wire_ms", median(each));
    result("click_to_wire_max_ms", *std::max_element(each.begin(), each.end()));
    return w.boxes.isEmpty() ? 0 : fail("error shown");
}

// ---------------------------------------------------------------- reply to screen

// Notes when a label is painted.
class PaintWatch : public QObject {
public:
    using QObject::QObject;
    std::optional<BenchClock::time_point> painted;
    QWidget *target = nullptr;
    QString want;

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (o == target && e->type() == QEvent::Paint && !painted && static_cast<AutoLabel *>(target)->text() == want)
            painted = BenchClock::now();
        return false;
    }
};

int replyToScreen(int rounds)
{
    SimProcess sim;
    if (!sim.start({"--type", "KV"}))
        return fail("simulator did not start");
    BenchWindow w(QStringLiteral("星KV"), sim.pty);
    TF_QD_47A &win = *w.window;
    if (!win.port().Connected())
        return fail("port did not open");
    PaintWatch watch;
    watch.target = win.lb_C;
    watch.want = QStringLiteral("RF Power:1E(20dBm)");
    win.lb_C->installEventFilter(&watch);
    // Connected after the window's own handler: runs right after each tick.
    std::optional<BenchClock::time_point> setAt;
    QObject::connect(win.M1, &QTimer::timeout, &watch, [&] {
        if (!setAt && win.lb_C->text() == watch.want)
            setAt = BenchClock::now();
    });
    spinFor(300);
    std::vector<double> decoded, painted;
    QRandomGenerator rng(7);
    for (int i = 0; i < rounds; ++i) {
        spinFor(int(rng.bounded(100))); // a different phase against the tick each round
        sim.takeAll();
        watch.painted.reset();
        setAt.reset();
        win.btn2->click();
        const auto tx = sim.waitLine("TX AA 5C", 5000);
        if (!tx)
            return fail("no reply");
        if (!spinUntil([&] { return watch.painted.has_value() && setAt.has_value(); }, 5000))
            return fail("labels not painted");
        decoded.push_back(msBetween(tx->at, *setAt));
        painted.push_back(msBetween(tx->at, *watch.painted));
        if (qEnvironmentVariableIsSet("YF_BENCH_VERBOSE"))
            std::fprintf(stderr, "round %d: label %.3f ms, painted %.3f ms\n", i, decoded.back(), painted.back());
        // Past the tick that forgets this reply: an identical reply arriving before it
        // would be taken at once, since the tick compares with the last text taken.
        spinFor(250);
    }
    result("reply_to_screen_ms", median(painted));
    result("reply_to_screen_min_ms", *std::min_element(painted.begin(), painted.end()));
    result("reply_to_screen_max_ms", *std::max_element(painted.begin(), painted.end()));
    result("reply_to_label_ms", median(decoded));
    result("reply_to_label_min_ms", *std::min_element(decoded.begin(), decoded.end()));
    result("reply_to_label_max_ms", *std::max_element(decoded.begin(), decoded.end()));
    return w.boxes.isEmpty() ? 0 : fail("error shown");
}

// ---------------------------------------------------------------- soak

int soak(double minutes)
{
    SimProcess sim;
    if (!sim.start({"--type", "KV"}))
        return fail("simulator did not start");
    BenchWindow w(QStringLiteral("星KV"), sim.pty);
    TF_QD_47A &win = *w.window;
    if (!win.port().Connected())
        return fail("port did not open");
    win.btn4->click(); // a setting frame from the fields
    const QString frame = win.eCmd_1->text();
    spinFor(500);
    win.chk_Auto->click();
    if (!win.chk_Auto->isChecked())
        return fail("automatic repeat not on");

    spinFor(10000); // warm-up: the first sends and their lines
    const long rss0 = rssKiB();
    const int chars0 = win.mmo1->document()->characterCount();
    const qsizetype lines0 = win.trafficLines().size();
    QElapsedTimer wall;
    wall.start();
    const qint64 runMs = qint64(minutes * 60000.0);
    long rssMax = rss0;
    while (wall.elapsed() < runMs) {
        spinFor(int(qMin<qint64>(10000, runMs - wall.elapsed())));
        rssMax = std::max(rssMax, rssKiB());
        if (!win.chk_Auto->isChecked() || !w.boxes.isEmpty())
            break;
    }
    win.chk_Auto->click();
    spinFor(1500); // the last reply is taken
    const long rss1 = rssKiB();

    int rx = 0, tx = 0;
    for (const auto &l : sim.takeAll()) {
        if (l.text.rfind("RX ", 0) == 0)
            ++rx;
        else if (l.text.rfind("TX ", 0) == 0)
            ++tx;
    }
    // Every send is followed by its answer before the next send.
    const QStringList lines = win.trafficLines();
    int sends = 0, replies = 0, unanswered = 0, wrong = 0;
    bool open = false;
    const QString reply = QStringLiteral("█Rec:AA 5B ");
    for (const QString &l : lines) {
        if (l.endsWith(QStringLiteral(" Send:") + frame)) {
            ++sends;
            if (open)
                ++unanswered;
            open = true;
        } else if (l.contains(QStringLiteral("█Rec:"))) {
            ++replies;
            if (!l.contains(reply) || !open)
                ++wrong;
            open = false;
        } else {
            ++wrong;
        }
    }
    if (open)
        ++unanswered;
    const double listKiB = double(win.mmo1->document()->characterCount() - chars0) * 2.0 / 1024.0;
    result("soak_minutes", double(wall.elapsed()) / 60000.0);
    result("soak_sends", sends);
    result("soak_replies", replies);
    result("soak_sim_rx", rx);
    result("soak_sim_tx", tx);
    result("soak_unanswered", unanswered);
    result("soak_wrong_lines", wrong);
    result("soak_errors_shown", double(w.boxes.size()));
    result("soak_rss_growth_kib", double(rss1 - rss0));
    result("soak_rss_max_growth_kib", double(rssMax - rss0));
    result("soak_list_growth_kib", listKiB);
    result("soak_list_growth_lines", double(lines.size() - lines0));
    const bool ok = sends > 0 && sends == replies && unanswered == 0 && wrong == 0 && w.boxes.isEmpty();
    return ok ? 0 : fail("soak lost or mismatched a send");
}

// ---------------------------------------------------------------- the saved list's conversion

int gbkConversion()
{
    // A list of 400,000 traffic lines (about 40 MB of text) as the save converts it:
    // in parts side by side, and in one part, in turns; the best of five each.
    QStringList lines;
    for (int i = 0; i < 400000; ++i)
        lines.append(i % 2 ? QStringLiteral("12:34:57█Rec:AA 5B 00 00 00 00 00 0A 00 04 00 05 00 00 00 12 00 2A ")
                           : QStringLiteral("12:34:56 Send:AA 5A 00 00 00 00 00 0A 00 04 00 05 00 00 00 12 00 29"));
    const QString text = lines.join(QLatin1Char('\n'));
    double parts = 1e9, one = 1e9;
    qsizetype size = 0;
    for (int round = 0; round < 5; ++round) {
        for (const int maxParts : {0, 1}) {
            const auto t0 = BenchClock::now();
            const QByteArray out = gbkTextLines(text, maxParts);
            const double ms = msBetween(t0, BenchClock::now());
            size = out.size();
            (maxParts == 0 ? parts : one) = std::min(maxParts == 0 ? parts : one, ms);
        }
    }
    result("gbk_list_mb", double(size) / 1e6);
    result("gbk_cores", QThread::idealThreadCount());
    result("gbk_parts_ms", parts);
    result("gbk_one_part_ms", one);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList a = app.arguments();
    const QString mode = a.value(1);
    if (mode == QLatin1String("flood"))
        return flood(a.value(2, QStringLiteral("1048576")).toLongLong(), a.value(3) == QLatin1String("1"));
    if (mode == QLatin1String("traffic"))
        return traffic();
    if (mode == QLatin1String("click"))
        return clickToWire(a.value(2, QStringLiteral("30")).toInt());
    if (mode == QLatin1String("reply"))
        return replyToScreen(a.value(2, QStringLiteral("20")).toInt());
    if (mode == QLatin1String("soak"))
        return soak(a.value(2, QStringLiteral("30")).toDouble());
    if (mode == QLatin1String("gbk"))
        return gbkConversion();
    std::fprintf(stderr, "usage: yf_bench flood|traffic|click|reply|soak|gbk [args]\n");
    return 2;
}
