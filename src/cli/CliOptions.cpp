#include "cli/CliOptions.h"

#include "profiles/ModuleTypes.h"

namespace {

const QStringList kCommands = {QStringLiteral("query"),   QStringLiteral("version"),  QStringLiteral("set"),
                               QStringLiteral("reset"),   QStringLiteral("restart"),  QStringLiteral("send"),
                               QStringLiteral("explain"), QStringLiteral("checksum"), QStringLiteral("series")};

// The speeds of the window's speed group.
const QList<int> kLineSpeeds = {600, 1200, 2400, 4800, 9600, 19200, 38400};

// The range of --timeout, in milliseconds.
constexpr int kShortestTimeoutMs = 100;
constexpr int kLongestTimeoutMs = 60000;

} // namespace

bool commandNeedsPort(const QString &command)
{
    return command != QLatin1String("explain") && command != QLatin1String("checksum");
}

CliParse parseCliOptions(const QStringList &arguments, const QString &defaultType)
{
    CliOptions o;
    QString typeText;
    bool typeGiven = false;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        if (optionsEnded || !arg.startsWith(QLatin1String("--"))) {
            if (o.command.isEmpty())
                o.command = arg;
            else
                o.args.append(arg);
            continue;
        }
        if (arg == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        QString name = arg;
        std::optional<QString> inlineValue;
        const qsizetype eq = arg.indexOf(QLatin1Char('='));
        if (eq > 0) {
            name = arg.left(eq);
            inlineValue = arg.mid(eq + 1);
        }
        const bool takesValue = name == QLatin1String("--port") || name == QLatin1String("--type")
            || name == QLatin1String("--baud") || name == QLatin1String("--mode") || name == QLatin1String("--log")
            || name == QLatin1String("--timeout");
        const bool isFlag =
            name == QLatin1String("--json") || name == QLatin1String("--help") || name == QLatin1String("--version");
        if (!takesValue && !isFlag)
            return {std::nullopt, QStringLiteral("未知选项：%1").arg(name)};
        if (isFlag && inlineValue)
            return {std::nullopt, QStringLiteral("选项 %1 不带值").arg(name)};
        QString value;
        if (takesValue) {
            if (inlineValue)
                value = *inlineValue;
            else if (i + 1 < arguments.size())
                value = arguments.at(++i);
            else
                return {std::nullopt, QStringLiteral("选项 %1 缺少值").arg(name)};
        }

        if (name == QLatin1String("--json")) {
            o.json = true;
        } else if (name == QLatin1String("--help")) {
            o.help = true;
        } else if (name == QLatin1String("--version")) {
            o.showVersion = true;
        } else if (name == QLatin1String("--port")) {
            if (value.isEmpty())
                return {std::nullopt, QStringLiteral("选项 --port 缺少值")};
            o.port = value;
        } else if (name == QLatin1String("--type")) {
            typeText = value;
            typeGiven = true;
        } else if (name == QLatin1String("--baud")) {
            bool ok = false;
            const int speed = value.toInt(&ok);
            if (!ok || !kLineSpeeds.contains(speed))
                return {std::nullopt,
                        QStringLiteral("串口波特率必须是 600、1200、2400、4800、9600、19200 或 38400：%1").arg(value)};
            o.baud = speed;
        } else if (name == QLatin1String("--mode")) {
            if (value.compare(QLatin1String("A"), Qt::CaseInsensitive) == 0)
                o.modeB = false;
            else if (value.compare(QLatin1String("B"), Qt::CaseInsensitive) == 0)
                o.modeB = true;
            else
                return {std::nullopt, QStringLiteral("USB模式必须是 A 或 B：%1").arg(value)};
        } else if (name == QLatin1String("--timeout")) {
            bool ok = false;
            const int ms = value.toInt(&ok);
            if (!ok || ms < kShortestTimeoutMs || ms > kLongestTimeoutMs)
                return {std::nullopt,
                        QStringLiteral("等待回复的时间必须是%1~%2毫秒：%3")
                            .arg(kShortestTimeoutMs)
                            .arg(kLongestTimeoutMs)
                            .arg(value)};
            o.timeoutMs = ms;
        } else if (name == QLatin1String("--log")) {
            if (value.isEmpty())
                return {std::nullopt, QStringLiteral("选项 --log 缺少值")};
            o.logFile = value;
        }
    }
    if (o.help || o.showVersion)
        return {o, QString()};

    if (o.command.isEmpty())
        return {std::nullopt, QStringLiteral("缺少命令")};
    if (!kCommands.contains(o.command))
        return {std::nullopt, QStringLiteral("未知命令：%1").arg(o.command)};

    o.type = modeTypeFromName(typeGiven ? typeText : defaultType);
    if (o.type.isEmpty()) {
        if (typeGiven)
            return {std::nullopt, QStringLiteral("未知的模块类型：%1（可用 QD、KVL、KV）").arg(typeText)};
        return {std::nullopt, QStringLiteral("请用 --type 指定模块类型（QD、KVL、KV）")};
    }
    if (commandNeedsPort(o.command) && o.port.isEmpty())
        return {std::nullopt, QStringLiteral("命令 %1 需要 --port DEVICE").arg(o.command)};
    if (!o.logFile.isEmpty() && o.command != QLatin1String("series"))
        return {std::nullopt, QStringLiteral("选项 --log 只用于 series")};
    return {o, QString()};
}

QString cliUsage(const QString &defaultType)
{
    const QString type = modeTypeFromName(defaultType);
    return QStringLiteral("用法 / usage:\n"
                          "  yunfanrf-cli --port DEVICE [--type KV|KVL|QD] [--baud 9600] [--mode A|B] [--timeout MS]\n"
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
                          "  series set ... [--log FILE]\n"
                          "                           production line: wait for a module, set and verify it,\n"
                          "                           then the next one (see man yunfanrf-cli), until Ctrl+C\n"
                          "                           逐个设置模块，Ctrl+C 结束\n"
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
                          "                           the n-th serial device, USB adapters first)\n"
                          "  --type KV|KVL|QD         module type 星KV, 星KVL, QD_47A (%1)\n"
                          "  --baud N                 line speed 600..38400 (default 9600; modules are set\n"
                          "                           up at 9600)\n"
                          "  --mode A|B               USB mode: A no handshake (default), B RTS/CTS\n"
                          "  --timeout MS             how long a reply may take to begin, 100..60000 ms\n"
                          "                           (default 500); more for slow modules\n"
                          "  --json                   one JSON object per command (per module for series)\n"
                          "  --log FILE               series: append one CSV line per module (a line that\n"
                          "                           cannot be written stops the series, exit code 3)\n"
                          "  --help, --version\n"
                          "\n"
                          "Exit codes / 退出码: 0 done and verified, 1 no answer or read-back differs,\n"
                          "  2 usage or invalid value (nothing sent), 3 port cannot be opened or was lost\n"
                          "  (series: or its log cannot be written), 130 interrupted.\n")
        .arg(type.isEmpty() ? QStringLiteral("required") : QStringLiteral("default ") + type);
}
