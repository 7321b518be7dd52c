#include "cli/CliMain.h"

#include "cli/CliOptions.h"
#include "cli/CliOutput.h"
#include "cli/CliSession.h"
#include "cli/CliText.h"
#include "cli/CliValues.h"
#include "cli/DetectCommand.h"
#include "cli/PortsCommand.h"
#include "cli/PresetOptions.h"
#include "cli/Series.h"
#include "core/AppError.h"
#include "core/Pub.h"
#include "core/U_Lib.h"
#include "platform/Interrupt.h"
#include "profiles/ModuleTypes.h"
#include "protocol/CmdExplain.h"
#include "protocol/CommandBuilder.h"
#include "protocol/FrameTable.h"
#include "protocol/HexCodec.h"
#include "protocol/ReplyDecode.h"
#include "serial/ComPort.h"

#include <QJsonArray>

#include <memory>
#include <optional>

namespace {

// One command's run: its report for --json and its exit code.
class Command {
public:
    Command(const CliOptions &o, Pub &pub, CliOutput &out) : m_o(o), m_pub(pub), m_out(out)
    {
        m_report.insert(QStringLiteral("command"), o.command);
        m_report.insert(QStringLiteral("type"), o.type);
        if (commandNeedsPort(o.command))
            m_report.insert(QStringLiteral("port"), o.port);
    }

    QJsonObject &report() { return m_report; }

    // Ends the command: the report (with the frames so far) or the message.
    int finish(int code, const QString &result, const QString &message = QString(), PortSession *session = nullptr)
    {
        if (session)
            m_report.insert(QStringLiteral("frames"), session->takeFrames());
        return finishReport(m_out, m_report, code, result, message);
    }

    // The exit for an exchange that brought no reply.
    int noReply(const ModuleLink::Exchange &x, PortSession &s, const QString &what)
    {
        switch (x.outcome) {
        case ModuleLink::Outcome::Answered:
            break;
        case ModuleLink::Outcome::Silent:
        case ModuleLink::Outcome::Late:
        case ModuleLink::Outcome::Echo: {
            const ExchangeStop stop = unansweredStop(x, what, m_o.timeoutMs);
            return finish(ExitFailed, stop.result, stop.message, &s);
        }
        case ModuleLink::Outcome::Unfit:
            return finish(ExitFailed, QStringLiteral("bad_reply"),
                          what + QStringLiteral("，收到的不是这条命令的应答（") + receivedText(x.reply)
                              + QStringLiteral("）"),
                          &s);
        case ModuleLink::Outcome::Lost:
        case ModuleLink::Outcome::Interrupted:
        case ModuleLink::Outcome::WriteFailed: {
            const ExchangeStop stop = exchangeStop(x, s);
            return finish(x.outcome == ModuleLink::Outcome::Interrupted ? ExitInterrupted : ExitPort, stop.result,
                          stop.message, &s);
        }
        }
        return ExitFailed;
    }

    // Decodes the answer of a query into the report and the output; an exit code when
    // there is no good answer (a frame with a wrong checksum is still shown), -1 when
    // there is.
    int showSettings(const ModuleLink::Exchange &x, PortSession &s, const QString &what)
    {
        if (x.outcome != ModuleLink::Outcome::Answered && x.outcome != ModuleLink::Outcome::Unfit)
            return noReply(x, s, what);
        const FrameShape shape = settingsFrameShape(x.reply);
        const QString problem = queryReplyProblem(x.reply);
        if (shape == FrameShape::NotFrame || (shape == FrameShape::Frame && !problem.isEmpty()))
            return finish(ExitFailed, QStringLiteral("bad_reply"), what + QStringLiteral("，") + problem, &s);
        const QList<ReadOutField> fields = readOutFields(m_pub, x.reply, m_o.type);
        for (const QString &line : readOutLines(fields))
            m_out.line(line);
        m_report.insert(QStringLiteral("fields"), readOutJson(fields));
        m_report.insert(QStringLiteral("codes"), readOutCodes(fields));
        if (!problem.isEmpty())
            return finish(ExitFailed, QStringLiteral("bad_reply"), what + QStringLiteral("，") + problem, &s);
        return -1;
    }

    int query(PortSession &s)
    {
        const ModuleLink::Exchange x = s.exchangeFixed(FixedOp::Query);
        if (const int code = showSettings(x, s, QStringLiteral("查询失败")); code >= 0)
            return code;
        if (!m_o.saveFile.isEmpty()) {
            QString error;
            if (const int code = saveQueryPreset(m_pub, m_o.saveFile, x.reply, m_o.type, &error))
                return finish(code, QStringLiteral("save_failed"), error, &s);
            m_report.insert(QStringLiteral("saved"), m_o.saveFile);
            m_out.note(QStringLiteral("参数已保存到%1").arg(m_o.saveFile));
        }
        return finish(ExitDone, QStringLiteral("ok"), QStringLiteral("查询完成."), &s);
    }

    // Version read, and the restart whose answer reads as a version.
    int version(PortSession &s, FixedOp op, const QString &failure, const QString &done)
    {
        const ModuleLink::Exchange x = s.exchangeFixed(op);
        if (x.outcome != ModuleLink::Outcome::Answered)
            return noReply(x, s, failure);
        QString v;
        try {
            v = decodeVersion(bytesToCompactHex(x.reply), m_o.type);
        } catch (const AppError &e) {
            return finish(ExitFailed, QStringLiteral("bad_reply"), failure + QStringLiteral("，") + e.text(), &s);
        }
        m_out.line(readOutFieldName(ReadOut::F) + v);
        m_report.insert(QStringLiteral("version"), v);
        return finish(ExitDone, QStringLiteral("ok"), done, &s);
    }

    int set(PortSession &s, const BuilderFields &fields)
    {
        const BuiltCommand built = buildCommand(fields);
        const QByteArray frame = HexTextToBytes(removeSpaces(built.text));
        const ModuleLink::Exchange ack = s.exchangeSetting(frame, built.text);
        const bool acknowledged = ack.outcome == ModuleLink::Outcome::Answered;
        // Only the setting frame coming back: no module took it, and a read-back would
        // be the query frame's echo.
        if (!acknowledged && ack.outcome != ModuleLink::Outcome::Silent && ack.outcome != ModuleLink::Outcome::Unfit
            && ack.outcome != ModuleLink::Outcome::Late)
            return noReply(ack, s, QStringLiteral("设置失败"));
        m_report.insert(QStringLiteral("acknowledged"), acknowledged);
        // The read-back decides; a missing confirmation is only said.
        if (ack.outcome == ModuleLink::Outcome::Late)
            m_out.note(QStringLiteral("模块没有在%1ms内确认设置（可用 --timeout 加长）").arg(m_o.timeoutMs));
        else if (!acknowledged)
            m_out.note(QStringLiteral("模块未确认设置"));

        const ModuleLink::Exchange back = s.readBack();
        if (const int code = showSettings(back, s, QStringLiteral("设置后查询失败")); code >= 0)
            return code;
        const QList<Mismatch> mismatches = settingMismatches(m_pub, frame, back.reply, m_o.type);
        QJsonArray list;
        for (const Mismatch &m : mismatches) {
            list.append(m.text());
            m_out.line(QStringLiteral("FAIL: ") + m.text());
        }
        m_report.insert(QStringLiteral("mismatches"), list);
        if (!mismatches.isEmpty())
            return finish(ExitFailed, QStringLiteral("mismatch"), QStringLiteral("设置未生效：回读的参数与设置不同"),
                          &s);
        m_out.line(QStringLiteral("OK"));
        return finish(ExitDone, QStringLiteral("ok"), QStringLiteral("设置完成，回读一致"), &s);
    }

    // The factory reset and a frame as typed: the reply is shown, not decoded.
    int showReply(const ModuleLink::Exchange &x, PortSession &s, const QString &failure, const QString &done)
    {
        if (x.outcome != ModuleLink::Outcome::Answered)
            return noReply(x, s, failure);
        m_out.line(receivedText(x.reply));
        m_report.insert(QStringLiteral("reply"), receivedText(x.reply));
        return finish(ExitDone, QStringLiteral("ok"), done, &s);
    }

private:
    const CliOptions &m_o;
    Pub &m_pub;
    CliOutput &m_out;
    QJsonObject m_report;
};

// A command line that cannot be run; nothing has been sent. A wrong value says only
// what is wrong, a wrong form also where the usage is.
int usageError(CliOutput &out, const QString &message, bool pointToHelp = true)
{
    out.error(pointToHelp ? message + QStringLiteral("（yunfanrf-cli --help 查看用法）") : message);
    out.json(QJsonObject{{QStringLiteral("result"), QStringLiteral("invalid")},
                         {QStringLiteral("exit_code"), ExitUsage},
                         {QStringLiteral("message"), message}});
    return ExitUsage;
}

// --help and --version: printed, and the exit code; nothing for a command.
std::optional<int> printHelpOrVersion(const CliOptions &o, const QString &defaultType)
{
    if (o.help) {
        std::fputs(cliUsage(defaultType).toUtf8().constData(), stdout);
        return ExitDone;
    }
    if (o.showVersion) {
        std::fputs(QByteArray("yunfanrf-cli " + GetVersionString().toUtf8() + '\n').constData(), stdout);
        return ExitDone;
    }
    return std::nullopt;
}

// The commands without a port: explain and checksum.
int runWithoutPort(const CliOptions &o, Pub &pub, CliOutput &out, Command &cmd)
{
    if (o.args.isEmpty())
        return usageError(out, QStringLiteral("%1 缺少16进制命令字").arg(o.command));
    const QString text = o.args.join(QLatin1Char(' '));
    cmd.report().insert(QStringLiteral("input"), text);
    if (o.command == QLatin1String("explain")) {
        const CmdExplanation e = explainCommand(text, o.type, pub);
        for (const QString &line : explanationLines(e))
            out.line(line);
        cmd.report().insert(QStringLiteral("explanation"), explanationJson(e));
        return cmd.finish(ExitDone, QStringLiteral("ok"));
    }
    const ChecksumResult r = checksumTool(text);
    for (const QString &line : checksumLines(r))
        out.line(line);
    cmd.report().insert(QStringLiteral("checksum"), checksumJson(r));
    return cmd.finish(ExitDone, QStringLiteral("ok"), r.status);
}

// What a port command's words say: the fields of set and series, the bytes of send.
struct CommandWords {
    BuilderFields fields;
    QByteArray sendBytes;
};

// Reads and checks the command's words before the port is opened; the exit code of a
// usage error, nothing when they can be run.
std::optional<int> readCommandWords(const CliOptions &o, CliOutput &out, CommandWords &words)
{
    if (o.command == QLatin1String("set") || o.command == QLatin1String("series")) {
        QStringList items = o.args;
        if (o.command == QLatin1String("series")) {
            if (items.value(0) != QLatin1String("set") && items.value(0) != QLatin1String("check"))
                return usageError(out,
                                  QStringLiteral("series 后面应是 set 或 check netid=… power=… airbaud=… channel=…"));
            items.removeFirst();
        }
        const SetParse set = parseSetArguments(items, o.type);
        if (!set.fields)
            return usageError(out, set.error, false);
        words.fields = *set.fields;
    } else if (o.command == QLatin1String("send")) {
        const HexParse hex = parseSendHex(o.args);
        if (!hex.bytes)
            return usageError(out, hex.error, false);
        words.sendBytes = *hex.bytes;
    } else if (!o.args.isEmpty()) {
        return usageError(out, QStringLiteral("%1 不带参数：%2").arg(o.command, o.args.join(QLatin1Char(' '))));
    }
    if (o.command == QLatin1String("restart") && fixedFrame(FixedOp::Restart, o.type).isEmpty())
        return usageError(out, QStringLiteral("(%1)模块没有重启命令").arg(o.type), false);
    return std::nullopt;
}

// One command on the open port (every one but series).
int runOnPort(const CliOptions &o, Command &cmd, PortSession &session, const CommandWords &words)
{
    if (o.command == QLatin1String("query"))
        return cmd.query(session);
    if (o.command == QLatin1String("version"))
        return cmd.version(session, FixedOp::Version, QStringLiteral("版本读取失败"),
                           QStringLiteral("读取模块版本完成."));
    if (o.command == QLatin1String("restart"))
        return cmd.version(session, FixedOp::Restart, QStringLiteral("模块重启失败"), QStringLiteral("模块已重启"));
    if (o.command == QLatin1String("set"))
        return cmd.set(session, words.fields);
    if (o.command == QLatin1String("reset"))
        return cmd.showReply(session.exchangeFixed(FixedOp::FactoryReset), session, QStringLiteral("恢复出厂设置失败"),
                             QStringLiteral("恢复出厂设置发出，请查看返回信息"));
    return cmd.showReply(session.exchange(words.sendBytes, receivedText(words.sendBytes)), session,
                         QStringLiteral("发送失败"), QStringLiteral("自定义设置发出，请查看返回信息"));
}

// The commands that talk to the module: the words checked, the series log opened,
// then the port.
int runWithPort(const CliOptions &o, Pub &pub, CliOutput &out, Command &cmd)
{
    CommandWords words;
    if (const std::optional<int> code = readCommandWords(o, out, words))
        return *code;

    std::unique_ptr<SeriesLog> log;
    if (o.command == QLatin1String("series") && !o.logFile.isEmpty()) {
        log = std::make_unique<SeriesLog>(o.logFile);
        QString error;
        if (!log->open(&error)) {
            // Nothing is sent without a record: the series ends before the port opens.
            out.error(error);
            out.json(QJsonObject{{QStringLiteral("command"), o.command},
                                 {QStringLiteral("result"), QStringLiteral("log_failed")},
                                 {QStringLiteral("exit_code"), ExitPort},
                                 {QStringLiteral("message"), error}});
            return ExitPort;
        }
        if (log->layout() == LogLayout::Earlier)
            out.note(QStringLiteral("日志文件%1按旧的格式记录（9列，没有序号、模块ID、自定义数据、原因和批次）；"
                                    "新的日志文件才用新的格式")
                         .arg(log->path()));
    }

    if (o.command == QLatin1String("series"))
        return runSeries(o, pub, out, words.fields, log.get());

    PortSession session(o);
    InterruptWatcher interrupts;
    QString openError;
    if (!session.open(&openError))
        return cmd.finish(ExitPort, QStringLiteral("port_error"), openError);
    QObject::connect(&interrupts, &InterruptWatcher::interrupted, &session.link(), &ModuleLink::interrupt);
    return runOnPort(o, cmd, session, words);
}

// Before the command runs: a port left out is the one USB adapter (said), and the
// settings file of --from is read (and the target of --save checked). The exit code
// of a usage error, nothing when the command can run.
std::optional<int> completeOptions(CliOptions &o, CliOutput &out)
{
    if (commandNeedsPort(o.command) && o.port.isEmpty()) {
        const AdapterChoice adapter = chooseAdapter();
        if (adapter.port.isEmpty())
            return usageError(out, QStringLiteral("命令 %1 需要 --port DEVICE：%2").arg(o.command, adapter.error),
                              false);
        o.port = adapter.port;
        o.ports = QStringList{o.port};
        out.note(adapter.note);
    }
    // Two names for one device (ttyUSB0 and /dev/ttyUSB0, a link to it) would be one
    // adapter worked twice over.
    for (qsizetype i = 1; i < o.ports.size(); ++i) {
        for (qsizetype j = 0; j < i; ++j) {
            if (samePortDevice(o.ports.at(j), o.ports.at(i)))
                return usageError(out, QStringLiteral("端口%1和%2是同一设备").arg(o.ports.at(j), o.ports.at(i)), false);
        }
    }
    if (QString error; !applyPresetFile(o, &error) || (!o.saveFile.isEmpty() && !checkSaveTarget(o.saveFile, &error)))
        return usageError(out, error, false);
    return std::nullopt;
}

// ports and detect: no words of their own.
int runSearch(const CliOptions &o, CliOutput &out)
{
    if (!o.args.isEmpty())
        return usageError(out, QStringLiteral("%1 不带参数：%2").arg(o.command, o.args.join(QLatin1Char(' '))));
    return o.command == QLatin1String("ports") ? runPorts(o, out) : runDetect(o, out);
}

} // namespace

int runCli(const QStringList &arguments)
{
    const bool json = arguments.contains(QStringLiteral("--json"));
    CliOutput out(json);
    const QString defaultType = startupModeType();
    const CliParse parsed = parseCliOptions(expandShortOptions(arguments), defaultType);
    if (!parsed.options)
        return usageError(out, parsed.error);
    CliOptions o = *parsed.options;
    if (const std::optional<int> code = printHelpOrVersion(o, defaultType))
        return *code;
    if (const std::optional<int> code = completeOptions(o, out))
        return *code;

    Pub pub;
    fillDisplayTables(pub);
    pub.pub_ModeType = o.type;
    Command cmd(o, pub, out);
    if (o.command == QLatin1String("explain") || o.command == QLatin1String("checksum"))
        return runWithoutPort(o, pub, out, cmd);
    if (o.command == QLatin1String("ports") || o.command == QLatin1String("detect"))
        return runSearch(o, out);
    return runWithPort(o, pub, out, cmd);
}
