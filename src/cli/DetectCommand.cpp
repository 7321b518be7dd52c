#include "cli/DetectCommand.h"

#include "cli/CliOptions.h"
#include "cli/CliOutput.h"
#include "cli/CliSession.h"
#include "core/Clock.h"
#include "platform/Interrupt.h"
#include "profiles/ModuleTypes.h"
#include "serial/SystemComPort.h"
#include "session/Detect.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>

namespace {

// How often the search is moved on; well below its 100 ms of quiet.
constexpr int kPollMs = 10;

// The --type value for a type name: the short forms the options take.
QString typeOption(const QString &type)
{
    if (type == ModeType::QD_47A)
        return QStringLiteral("QD");
    if (type == ModeType::KVL)
        return QStringLiteral("KVL");
    if (type == ModeType::KV)
        return QStringLiteral("KV");
    // Empty for a name that is none of the three.
    return QString();
}

QString modeName(bool modeB)
{
    return modeB ? QStringLiteral("B") : QStringLiteral("A");
}

QString shellWord(const QString &s)
{
    // A port path with blanks or quotes stays one word when pasted into a shell.
    for (const QChar c : s) {
        // One character outside the list is enough to quote the whole word. A quote inside closes
        // the string, adds an escaped quote and opens it again: a'b becomes 'a'\''b'.
        if (!(c.isLetterOrNumber() || QStringLiteral("/._-:+@").contains(c)))
            return QLatin1Char('\'') + QString(s).replace(QLatin1Char('\''), QStringLiteral("'\\''"))
                + QLatin1Char('\'');
    }
    return s;
}

// Runs the search to its end: the progress said as it changes, Ctrl+C cancels it, a
// lost adapter ends it (*lossReason says why).
void runSearch(ModuleDetector &detector, ComPort &port, const CliOptions &o, CliOutput &out, QString *lossReason)
{
    // Also the context object of the connections below, so they end with it when the function
    // returns and no lambda outlives the locals it captured.
    QEventLoop loop;
    QString lastNote;
    // The callback is also the way out: once the detector has stopped, it quits the loop. The
    // closing text is not noted here; runDetect takes it from progressText().
    detector.setOnProgress([&] {
        if (!detector.running()) {
            loop.quit();
            return;
        }
        const QString note = detector.progressText();
        if (note != lastNote)
            out.note(note);
        lastNote = note;
    });
    QObject::connect(&port, &ComPort::OnRxChar, &loop, [&](int count) { detector.received(port.ReadStr(count)); });
    // The reason is stored before the poll, because the poll can end the search and the caller
    // reads the reason afterwards.
    QObject::connect(&port, &ComPort::OnDeviceLost, &loop, [&](const QString &reason) {
        *lossReason = reason;
        detector.poll(); // the search ends at once
    });
    InterruptWatcher interrupts;
    // Only the detector is told. The loop then ends through the progress callback, as it does for
    // the other outcomes.
    QObject::connect(&interrupts, &InterruptWatcher::interrupted, &loop, [&] { detector.cancel(); });
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] { detector.poll(); });
    poll.start(kPollMs);
    detector.start(o.type, o.modeB);
    // A search that is over within start() has already called quit(), which has no effect on a
    // loop not yet running; exec() could then wait on.
    if (detector.running())
        loop.exec();
    poll.stop();
    // The callback refers to this function's loop and lastNote, while the detector lives on in the
    // caller.
    detector.setOnProgress({});
}

QJsonArray triesJson(const ModuleDetector::Result &r)
{
    QJsonArray tries;
    for (const ModuleDetector::Try &t : r.tries) {
        QJsonObject j{{QStringLiteral("baud"), t.setting.baud},
                      {QStringLiteral("mode"), modeName(t.setting.modeB)},
                      {QStringLiteral("answered"), t.answered}};
        // The key is left out when nothing came. A try can have received bytes and still not count
        // as answered.
        if (!t.bytes.isEmpty())
            j.insert(QStringLiteral("received"), receivedText(t.bytes));
        tries.append(j);
    }
    return tries;
}

// The type the module is to be used with, said: the replies' where they tell it, else
// the user's; none when the replies rule the user's out but leave more than one.
QString typeToUse(const ModuleDetector::Result &r, const CliOptions &o, CliOutput &out)
{
    if (r.type.toldApart) {
        out.line(QStringLiteral("模块类型：%1").arg(r.type.type));
        return r.type.type;
    }
    if (!r.type.type.isEmpty()) {
        out.line(QStringLiteral("模块类型无法区分（%1），按%2")
                     .arg(r.type.candidates.join(QStringLiteral("、")), r.type.type));
        return r.type.type;
    }
    if (!r.type.candidates.isEmpty()) {
        QStringList choices;
        for (const QString &t : r.type.candidates)
            choices.append(QStringLiteral("--type ") + typeOption(t));
        out.line(QStringLiteral("模块类型可能是%1（回复不能区分），请按模块选 %2")
                     .arg(r.type.candidates.join(QStringLiteral("或")), choices.join(QStringLiteral(" 或 "))));
        return QString();
    }
    // The user's type only where the version answer leaves it possible.
    if (versionRulesOut(r.version, o.type)) {
        out.line(QStringLiteral("回复的参数不符合任何模块类型，版本回复表明不是%1，请按模块选 --type").arg(o.type));
        return QString();
    }
    out.line(QStringLiteral("回复的参数不符合任何模块类型，按%1").arg(o.type));
    return o.type;
}

// What was found: the lines to read and the options to paste, and the report's values.
void showFound(const ModuleDetector::Result &r, const CliOptions &o, CliOutput &out, QJsonObject &report)
{
    out.line(QStringLiteral("找到模块：%1bps，模式%2").arg(r.setting.baud).arg(modeName(r.setting.modeB)));
    const QString type = typeToUse(r, o, out);
    QString options = QStringLiteral("--port ") + shellWord(o.port) + QLatin1Char(' ') + lineSettingOptions(r.setting);
    // While the type is open the line to paste has no --type, so it does not settle what typeToUse
    // has just asked the user to choose.
    if (!type.isEmpty())
        options += QStringLiteral(" --type ") + typeOption(type);
    if (!r.versionText.isEmpty())
        out.line(QStringLiteral("模块版本号：") + r.versionText);
    out.line(options);

    report.insert(QStringLiteral("baud"), r.setting.baud);
    report.insert(QStringLiteral("mode"), modeName(r.setting.modeB));
    // Written even when empty; type_candidates then holds the types to choose from.
    report.insert(QStringLiteral("type"), type);
    report.insert(QStringLiteral("type_told_apart"), r.type.toldApart);
    report.insert(QStringLiteral("type_candidates"), QJsonArray::fromStringList(r.type.candidates));
    report.insert(QStringLiteral("reply"), receivedText(r.queryReply));
    if (!r.versionText.isEmpty())
        report.insert(QStringLiteral("version"), r.versionText);
    report.insert(QStringLiteral("options"), options);
}

} // namespace

int runDetect(const CliOptions &o, CliOutput &out)
{
    QJsonObject report{{QStringLiteral("command"), o.command}, {QStringLiteral("port"), o.port}};
    const auto finish = [&](int code, const QString &result, const QString &message) {
        return finishReport(out, report, code, result, message);
    };

    const std::unique_ptr<ComPort> port = createSystemComPort();
    if (const QString failure = openCliPort(*port, o); !failure.isEmpty())
        return finish(ExitPort, QStringLiteral("port_error"), failure);
    SystemClock clock;
    ModuleDetector detector(*port, clock);
    detector.setReplyTimeout(o.timeoutMs);
    QString lossReason;
    runSearch(detector, *port, o, out, &lossReason);
    port->Close();

    const ModuleDetector::Result &r = detector.result();
    report.insert(QStringLiteral("tries"), triesJson(r));
    switch (r.outcome) {
    case ModuleDetector::Outcome::Found:
        showFound(r, o, out, report);
        return finish(ExitDone, QStringLiteral("ok"), detector.progressText());
    case ModuleDetector::Outcome::NotFound:
        return finish(ExitFailed, r.echoed ? QStringLiteral("echo") : QStringLiteral("not_found"),
                      detector.progressText());
    case ModuleDetector::Outcome::PortClosed:
        return finish(ExitPort, QStringLiteral("port_lost"), portLostMessage(o.port, lossReason));
    case ModuleDetector::Outcome::Cancelled:
    case ModuleDetector::Outcome::Running:
        break;
    }
    return finish(ExitInterrupted, QStringLiteral("interrupted"), QStringLiteral("已中断"));
}
