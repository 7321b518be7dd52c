/*
 * Turns the words of a command line into a CliOptions value or an error text, and holds the usage
 * text. The work is done in two passes, and their order matters: expandShortOptions rewrites the
 * one-letter options to their long names, then parseCliOptions, which knows options by their two
 * leading dashes alone, gathers the words into a Reading. Which options fit which command is
 * judged by checkCommand after the last word, since an option may stand before the command it
 * belongs to. The value readers and checks share one convention: an empty string means accepted,
 * any other text is the message for the user.
 */
#include "cli/CliOptions.h"

#include "platform/GbkCodec.h"
#include "profiles/ModuleTypes.h"

namespace {

// checkCommand refuses a command that is not in this list; the comparison is case-sensitive.
const QStringList kCommands = {QStringLiteral("query"),   QStringLiteral("version"),  QStringLiteral("set"),
                               QStringLiteral("reset"),   QStringLiteral("restart"),  QStringLiteral("send"),
                               QStringLiteral("explain"), QStringLiteral("checksum"), QStringLiteral("series"),
                               QStringLiteral("ports"),   QStringLiteral("detect")};

// The speeds of the window's speed group.
const QList<int> kLineSpeeds = {600, 1200, 2400, 4800, 9600, 19200, 38400};

// The range of --timeout, in milliseconds.
constexpr int kShortestTimeoutMs = 100;
constexpr int kLongestTimeoutMs = 60000;

// The range of --count.
constexpr int kMostModules = 100000;
// The most --retries.
constexpr int kMostRetries = 10;
// The longest --settle, in milliseconds.
constexpr int kLongestSettleMs = 30000;
// The longest --batch, in characters.
constexpr int kLongestBatch = 64;

// The command line as far as it has been read: the options, and --type as given
// (checked against the edition's type once every word is read).
struct Reading {
    // Filled word by word by applyOption; type and checkOnly are settled later, in checkCommand.
    CliOptions options;
    QString typeText;
    bool typeGiven = false;
    // The flags from here on record that an option was typed at all, which its value cannot show:
    // --retries 0 equals the documented default, yet with query it must still be refused.
    bool bellGiven = false;
    bool countGiven = false;
    bool retriesGiven = false;
    bool batchGiven = false;
    bool settleGiven = false;
};

// Matches the bare name only. "--port" gives true but "--port=COM3" gives false, and
// expandShortOptions relies on this to know whether the next word is a value. A new option needs
// an entry here or in isFlag, and a branch in applyOption.
bool takesValue(const QString &name)
{
    return name == QLatin1String("--port") || name == QLatin1String("--type") || name == QLatin1String("--baud")
        || name == QLatin1String("--mode") || name == QLatin1String("--log") || name == QLatin1String("--timeout")
        || name == QLatin1String("--save") || name == QLatin1String("--from") || name == QLatin1String("--bell")
        || name == QLatin1String("--count") || name == QLatin1String("--retries") || name == QLatin1String("--batch")
        || name == QLatin1String("--settle");
}

// Options that stand alone. readOption takes a name found neither here nor in takesValue as
// unknown.
bool isFlag(const QString &name)
{
    return name == QLatin1String("--json") || name == QLatin1String("--help") || name == QLatin1String("--version")
        || name == QLatin1String("--stop-on-fail");
}

QString readBaud(const QString &value, int *baud)
{
    bool ok = false;
    const int speed = value.toInt(&ok);
    // The message spells the speeds out by hand, so a change to kLineSpeeds has to be made there
    // too.
    if (!ok || !kLineSpeeds.contains(speed))
        return QStringLiteral("串口波特率必须是 600、1200、2400、4800、9600、19200 或 38400：%1").arg(value);
    *baud = speed;
    return QString();
}

// Either letter case is accepted, and *modeB is written only when the value is good.
QString readMode(const QString &value, bool *modeB)
{
    if (value.compare(QLatin1String("A"), Qt::CaseInsensitive) == 0)
        *modeB = false;
    else if (value.compare(QLatin1String("B"), Qt::CaseInsensitive) == 0)
        *modeB = true;
    else
        return QStringLiteral("USB模式必须是 A 或 B：%1").arg(value);
    return QString();
}

QString readTimeout(const QString &value, int *timeoutMs)
{
    bool ok = false;
    const int ms = value.toInt(&ok);
    // Both ends belong to the range: 100 and 60000 pass, 99 and 60001 do not. The typed value is
    // put into the message last, so a place marker inside it, such as %1, is shown as typed and
    // not filled in.
    if (!ok || ms < kShortestTimeoutMs || ms > kLongestTimeoutMs)
        return QStringLiteral("等待回复的时间必须是%1~%2毫秒：%3")
            .arg(kShortestTimeoutMs)
            .arg(kLongestTimeoutMs)
            .arg(value);
    *timeoutMs = ms;
    return QString();
}

// A whole number from least to most into *n; else refusal, which names the range and
// the value.
QString readWhole(const QString &value, int least, int most, int *n, const QString &refusal)
{
    bool ok = false;
    const int v = value.toInt(&ok);
    // ok has to be tested besides the range: toInt gives 0 for "abc" or a number too large for an
    // int, and 0 is a valid --retries and --settle.
    if (!ok || v < least || v > most)
        return refusal;
    *n = v;
    return QString();
}

// A batch name goes into every CSV line and report: one line of text that GBK (the
// log's code page) can hold.
QString readBatch(const QString &value, QString *batch)
{
    // Reached by "--batch=" or an empty quoted word; a --batch with no word after it is refused
    // earlier, in readOption.
    if (value.isEmpty())
        return QStringLiteral("选项 --batch 缺少值");
    // Counted in code points, not in QChars: a character outside the basic plane takes two QChars
    // but counts as one towards the limit of 64.
    const QList<uint> characters = value.toUcs4();
    if (characters.size() > kLongestBatch)
        return QStringLiteral("选项 --batch 最多%1个字符：%2个").arg(kLongestBatch).arg(characters.size());
    for (const uint c : characters) {
        // Carriage return, line feed and tab are in the control category; the Unicode line and
        // paragraph separators have categories of their own, so they are named separately to keep
        // the name on one line.
        const QChar::Category category = QChar::category(char32_t(c));
        if (category == QChar::Other_Control || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph)
            return QStringLiteral("选项 --batch 不能含控制字符（回车、换行、制表符等）");
    }
    // Tested after the control characters, so that those get their own message.
    bool lossy = false;
    if (GbkCodec::encode(value, &lossy) && lossy)
        return QStringLiteral("选项 --batch 含有日志文件（GBK）无法保存的字符：%1").arg(value);
    *batch = value;
    return QString();
}

// Takes one known option with its value (empty for a flag); the error text when the
// value is wrong, else an empty string.
QString applyOption(Reading &r, const QString &name, const QString &value)
{
    // Repeating an option replaces the earlier value, except for --port, which collects. A name
    // without a branch here falls through to the empty string and so would be accepted without
    // effect.
    CliOptions &o = r.options;
    if (name == QLatin1String("--json")) {
        o.json = true;
    } else if (name == QLatin1String("--help")) {
        o.help = true;
    } else if (name == QLatin1String("--version")) {
        o.showVersion = true;
    } else if (name == QLatin1String("--stop-on-fail")) {
        o.stopOnFail = true;
    } else if (name == QLatin1String("--retries")) {
        r.retriesGiven = true;
        // The refusal text is built on each call, also when the value turns out to be good;
        // readWhole only hands it back.
        return readWhole(value, 0, kMostRetries, &o.retries,
                         QStringLiteral("选项 --retries 必须是0~%1：%2").arg(kMostRetries).arg(value));
    } else if (name == QLatin1String("--settle")) {
        r.settleGiven = true;
        return readWhole(value, 0, kLongestSettleMs, &o.settleMs,
                         QStringLiteral("选项 --settle 必须是0~%1毫秒：%2").arg(kLongestSettleMs).arg(value));
    } else if (name == QLatin1String("--batch")) {
        r.batchGiven = true;
        return readBatch(value, &o.batch);
    } else if (name == QLatin1String("--count")) {
        r.countGiven = true;
        // Starts at 1, not 0: a series that ends after no modules is not accepted.
        return readWhole(value, 1, kMostModules, &o.count,
                         QStringLiteral("选项 --count 必须是1~%1：%2").arg(kMostModules).arg(value));
    } else if (name == QLatin1String("--port")) {
        // An empty name is refused so that an empty o.port can only mean that no port was given,
        // which is when completeOptions looks for the one USB adapter.
        if (value.isEmpty())
            return QStringLiteral("选项 --port 缺少值");
        o.ports.append(value);
        // Stays the first port however many follow. The commands on a single port use o.port, a
        // series may have the whole list; checkCommand refuses a second port for the other
        // commands.
        o.port = o.ports.first();
    } else if (name == QLatin1String("--type")) {
        // Only stored here. checkCommand looks the name up, so a wrong type is reported after any
        // malformed option that follows it.
        r.typeText = value;
        r.typeGiven = true;
    } else if (name == QLatin1String("--baud")) {
        return readBaud(value, &o.baud);
    } else if (name == QLatin1String("--mode")) {
        return readMode(value, &o.modeB);
    } else if (name == QLatin1String("--timeout")) {
        return readTimeout(value, &o.timeoutMs);
    } else if (name == QLatin1String("--bell")) {
        // Unlike --mode, the case must match, because bellRings compares with these same
        // lower-case words.
        if (value != QLatin1String("ok") && value != QLatin1String("fail") && value != QLatin1String("none"))
            return QStringLiteral("选项 --bell 必须是 ok、fail 或 none：%1").arg(value);
        o.bell = value;
        r.bellGiven = true;
    } else if (name == QLatin1String("--save") || name == QLatin1String("--from")) {
        // As with --log, an empty name must not get through: the later checks read an empty
        // saveFile or fromFile as the option not having been given.
        if (value.isEmpty())
            return QStringLiteral("选项 %1 缺少值").arg(name);
        (name == QLatin1String("--save") ? o.saveFile : o.fromFile) = value;
    } else if (name == QLatin1String("--log")) {
        if (value.isEmpty())
            return QStringLiteral("选项 --log 缺少值");
        o.logFile = value;
    }
    return QString();
}

// Reads the option at arguments[*i] ("--name value" or "--name=value"), moving *i
// past its value; the error text when it cannot be taken.
QString readOption(Reading &r, const QStringList &arguments, qsizetype *i)
{
    const QString &arg = arguments.at(*i);
    QString name = arg;
    // Kept optional to tell "--port=", which has an empty value, from "--port", whose value is the
    // next word.
    std::optional<QString> inlineValue;
    // Only the first equals sign divides: "--log=a=b.csv" gives the name --log and the value
    // a=b.csv.
    const qsizetype eq = arg.indexOf(QLatin1Char('='));
    if (eq > 0) {
        name = arg.left(eq);
        inlineValue = arg.mid(eq + 1);
    }
    const bool withValue = takesValue(name);
    const bool flag = isFlag(name);
    if (!withValue && !flag)
        return QStringLiteral("未知选项：%1").arg(name);
    // Even "--json=" is refused, since an empty inline value still counts as a value.
    if (flag && inlineValue)
        return QStringLiteral("选项 %1 不带值").arg(name);
    QString value;
    // The next word is taken whatever it looks like, even with leading dashes, which matches how
    // expandShortOptions leaves it alone. Moving *i onto it makes the loop in parseCliOptions
    // continue behind it; an inline value leaves *i where it is.
    if (withValue) {
        if (inlineValue)
            value = *inlineValue;
        else if (*i + 1 < arguments.size())
            value = arguments.at(++*i);
        else
            return QStringLiteral("选项 %1 缺少值").arg(name);
    }
    return applyOption(r, name, value);
}

// The checks of a command line read to its end: the command, the type (set in the
// options here), the port and --log; the error text, or an empty string.
QString checkCommand(Reading &r, const QString &defaultType)
{
    // The first rule that fails gives the message. The command is settled before the rest because
    // the later rules compare with it.
    CliOptions &o = r.options;
    if (o.command.isEmpty())
        return QStringLiteral("缺少命令");
    if (!kCommands.contains(o.command))
        return QStringLiteral("未知命令：%1").arg(o.command);

    // The default type counts only when --type is absent; a wrong --type is an error and does not
    // fall back to it. A known type is required for each command, also for those that use no port.
    o.type = modeTypeFromName(r.typeGiven ? r.typeText : defaultType);
    if (o.type.isEmpty()) {
        if (r.typeGiven)
            return QStringLiteral("未知的模块类型：%1（可用 QD、KVL、KV）").arg(r.typeText);
        return QStringLiteral("请用 --type 指定模块类型（QD、KVL、KV）");
    }
    // Only the number of ports is judged here; whether two names mean the same device is found out
    // later, in completeOptions.
    if (o.ports.size() > 1 && o.command != QLatin1String("series"))
        return QStringLiteral("选项 --port 只能给一次（series 除外）");
    if (!o.logFile.isEmpty() && o.command != QLatin1String("series"))
        return QStringLiteral("选项 --log 只用于 series");
    if (r.bellGiven && o.command != QLatin1String("series"))
        return QStringLiteral("选项 --bell 只用于 series");
    if (r.countGiven && o.command != QLatin1String("series"))
        return QStringLiteral("选项 --count 只用于 series");
    if (r.retriesGiven && o.command != QLatin1String("series"))
        return QStringLiteral("选项 --retries 只用于 series");
    if (r.batchGiven && o.command != QLatin1String("series"))
        return QStringLiteral("选项 --batch 只用于 series");
    // value(0) gives an empty string when there are no words, so a bare "series" gets through here
    // and is refused by readCommandWords. Must be set before the next two rules, which read it.
    o.checkOnly = o.command == QLatin1String("series") && o.args.value(0) == QLatin1String("check");
    if (r.retriesGiven && o.checkOnly)
        return QStringLiteral("选项 --retries 不用于 series check：核对时不写入模块");
    // Allowed for set and for series unless it is a check: without a setting there is no read-back
    // that has to wait for a restarting module.
    if (r.settleGiven && ((o.command != QLatin1String("set") && o.command != QLatin1String("series")) || o.checkOnly))
        return QStringLiteral("选项 --settle 只用于 set 和 series set");
    if (o.stopOnFail && o.command != QLatin1String("series"))
        return QStringLiteral("选项 --stop-on-fail 只用于 series");
    if (!o.saveFile.isEmpty() && o.command != QLatin1String("query"))
        return QStringLiteral("选项 --save 只用于 query");
    if (!o.fromFile.isEmpty() && o.command != QLatin1String("set") && o.command != QLatin1String("series"))
        return QStringLiteral("选项 --from 只用于 set、series set 和 series check");
    // Lets later code tell a type the user typed from the default one, as both end up in o.type.
    o.typeGiven = r.typeGiven;
    return QString();
}

} // namespace

QStringList expandShortOptions(const QStringList &arguments)
{
    // Short options that take a value may have it attached; the others are recognised only as a
    // whole word, so "-hV" stays unchanged and later counts as a plain word.
    static const QList<QPair<QString, QString>> kShort = {{QStringLiteral("-p"), QStringLiteral("--port")},
                                                          {QStringLiteral("-t"), QStringLiteral("--type")},
                                                          {QStringLiteral("-b"), QStringLiteral("--baud")},
                                                          {QStringLiteral("-h"), QStringLiteral("--help")},
                                                          {QStringLiteral("-V"), QStringLiteral("--version")}};
    QStringList out;
    // Set when the word just copied is an option still waiting for its value. In "-p -t" the
    // second word is therefore the port's name and is not expanded.
    bool valueNext = false;
    bool ended = false;
    for (const QString &arg : arguments) {
        // Words after "--" and option values are copied as they are. valueNext covers one word
        // only, hence the reset.
        if (ended || valueNext) {
            out.append(arg);
            valueNext = false;
            continue;
        }
        // The "--" itself is still copied, because parseCliOptions needs it to end the options in
        // its own pass.
        if (arg == QLatin1String("--"))
            ended = true;
        QString expanded = arg;
        for (const auto &[shortName, longName] : kShort) {
            if (arg == shortName) {
                expanded = longName;
            } else if (arg.startsWith(shortName) && takesValue(longName)) {
                // The value is joined with an equals sign so that it stays one word: "-b9600"
                // becomes "--baud=9600".
                expanded = longName + QLatin1Char('=') + arg.mid(2); // -pCOM3
            } else {
                // No match with this pair, so the next one is tried; both matching branches leave
                // the loop through the break below.
                continue;
            }
            break;
        }
        out.append(expanded);
        // Asked of the expanded word: "-p" has become "--port" and waits for a value, while
        // "-pCOM3" has become "--port=COM3" and does not.
        valueNext = takesValue(expanded);
    }
    return out;
}

bool bellRings(const QString &bell, bool ok)
{
    // "none" equals neither word, so it never rings; "ok" rings for a good module and "fail" for a
    // failed one.
    return bell == (ok ? QLatin1String("ok") : QLatin1String("fail"));
}

bool commandNeedsPort(const QString &command)
{
    // Named by exclusion, so a command added to kCommands needs a port unless it is listed here.
    // detect counts as needing one.
    return command != QLatin1String("explain") && command != QLatin1String("checksum")
        && command != QLatin1String("ports");
}

CliParse parseCliOptions(const QStringList &arguments, const QString &defaultType)
{
    Reading r;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        // The first plain word is the command and the later ones are its arguments, wherever the
        // options stand between them. A word with a single dash that was not expanded is a plain
        // word too.
        if (optionsEnded || !arg.startsWith(QLatin1String("--"))) {
            if (r.options.command.isEmpty())
                r.options.command = arg;
            else
                r.options.args.append(arg);
        } else if (arg == QLatin1String("--")) {
            // From here on even "--json" is an argument of the command, and so is a second "--".
            optionsEnded = true;
        } else if (const QString error = readOption(r, arguments, &i); !error.isEmpty()) {
            return {std::nullopt, error};
        }
    }
    // Help and version are answered even without a command or a valid type. checkCommand is
    // skipped, so type, typeGiven and checkOnly are not set, and the caller has to deal with these
    // two before it uses the options. A malformed option has already ended the loop with an error.
    if (r.options.help || r.options.showVersion)
        return {r.options, QString()};
    if (const QString error = checkCommand(r, defaultType); !error.isEmpty())
        return {std::nullopt, error};
    return {r.options, QString()};
}

QString cliUsage(const QString &defaultType)
{
    // Run through the same lookup as --type; an empty result makes the text say "required" in
    // place of a default.
    const QString type = modeTypeFromName(defaultType);
    // The limits in this text are typed by hand (64 characters, 100..60000 ms, 1..100000 modules,
    // 0..10 retries, 0..30000 ms) and must change together with the constants at the top. The %1
    // beside --type is filled by arg below, so another percent sign followed by a digit would be
    // taken as a place marker as well.
    return QStringLiteral(
               "用法 / usage:\n"
               "  yunfanrf-cli [--port DEVICE] [--type KV|KVL|QD] [--baud 9600] [--mode A|B] [--timeout MS]\n"
               "               [--json] COMMAND\n"
               "\n"
               "Commands / 命令:\n"
               "  query                    read and decode the settings / 查询设置\n"
               "  version                  read the firmware version / 版本读取\n"
               "  set netid=HHHH power=N airbaud=N channel=HH [nodeid=HHHH userdata=HHHH]\n"
               "                           build the setting frame, send it, then query and verify\n"
               "                           生成命令字并发送，再查询核对\n"
               "  reset                    restore the factory settings / 恢复出厂设置\n"
               "  restart                  restart the module (星KV only) / 模块重启\n"
               "  send HEX                 send a frame as typed, print the reply / 发送命令字\n"
               "  explain HEX              explain a frame byte by byte (no port) / 命令字解析\n"
               "  checksum HEX             the checksum tool (no port) / 校验码生成\n"
               "  ports                    list the serial devices (no port) / 列出串口设备\n"
               "  detect                   find the line speed and USB mode the module answers at\n"
               "                           and print the options to use / 自动识别模块\n"
               "  series set ... [--log FILE] [--batch NAME] [--count N] [--stop-on-fail] [--retries N]\n"
               "                           production line: wait for a module, set and verify it,\n"
               "                           then the next one (see man yunfanrf-cli), until Ctrl+C;\n"
               "                           (--port once per adapter: on several at once)\n"
               "                           逐个设置模块，Ctrl+C 结束（多个 --port：同时设置）\n"
               "  series check ...         the same values and options (not --retries), but only\n"
               "                           read and compare each module, never write to it\n"
               "                           逐个核对模块，不写入\n"
               "\n"
               "Values / 参数:\n"
               "  netid, nodeid, userdata  four hex digits, as the window's fields (nodeid and\n"
               "                           userdata not for 星KV; default 0000)\n"
               "  channel                  two hex digits: 0~7F (QD_47A), 0~64 (星KVL), 0~28 (星KV)\n"
               "  power                    the code as the window's list numbers it: 0~14 (QD_47A),\n"
               "                           0~4 (星KVL), 0~30 (星KV; 30 is 20dBm)\n"
               "  airbaud                  the code 0~6 (600 to 38400bps; 4 is 9600bps; 星KVL: 4)\n"
               "\n"
               "Options / 选项:\n"
               "  --port DEVICE            the adapter: /dev/ttyUSB0, ttyUSB0, COM3 (COMn on Linux:\n"
               "                           the n-th serial device, USB adapters first); left out:\n"
               "                           the one USB adapter, when there is exactly one;\n"
               "                           series: given again for each further adapter\n"
               "  --type KV|KVL|QD         module type 星KV, 星KVL, QD_47A (%1)\n"
               "  --baud N                 line speed 600..38400 (default 9600; modules are set\n"
               "                           up at 9600)\n"
               "  --mode A|B               USB mode: A no handshake (default), B RTS/CTS\n"
               "  --timeout MS             how long a reply may take to begin, 100..60000 ms\n"
               "                           (default 500); more for slow modules\n"
               "  --json                   one JSON object per command (per module for series)\n"
               "  --log FILE               series: append one CSV line per module (a line that\n"
               "                           cannot be written stops the series, exit code 3)\n"
               "  --batch NAME             series: the batch, in every CSV line and --json report\n"
               "                           (1..64 characters, no control characters) / 批次\n"
               "  --save FILE              query: also write the settings read as a settings file\n"
               "                           (INI, [Module], values as the window's fields show them)\n"
               "  --from FILE              set, series set, series check: the settings of such a\n"
               "                           file; values given on the command line win\n"
               "  --bell ok|fail|none      series: ring the terminal bell for each OK module, each\n"
               "                           FAIL (default) or never\n"
               "  --count N                series: end after N modules (1..100000); exit code 0\n"
               "                           when all were OK, else 1\n"
               "  --stop-on-fail           series: end at the first module that fails (exit code 1)\n"
               "  --retries N              series: set a module that failed again, up to N times\n"
               "                           (0..10, default 0), before it counts as FAIL\n"
               "  --settle MS              set, series set: how long the read-back after a setting\n"
               "                           waits for a module that restarts (0..30000 ms,\n"
               "                           default 3000)\n"
               "  --help, --version\n"
               "  -p, -t, -b, -h, -V       short for --port, --type, --baud, --help, --version\n"
               "\n"
               "Exit codes / 退出码: 0 done and verified, 1 no answer or read-back differs,\n"
               "  2 usage or invalid value (nothing sent), 3 port cannot be opened or was lost\n"
               "  (series: or its log cannot be written), 130 interrupted.\n"
               "\n"
               "Messages are Chinese when LC_ALL, LC_MESSAGES or LANG (the first set) is zh_*, English\n"
               "otherwise; --json output is the same in both. / 中文环境下提示为中文。\n")
        .arg(type.isEmpty() ? QStringLiteral("required") : QStringLiteral("default ") + type);
}
