/*
 * Turns the arguments after the program name into a CommandLine and builds the texts for starts
 * that end without a window. parseProgramOptions comes first; its result holds Qt's options as
 * indexes, not copies, so onlyXDisplay and lacksDisplay must be given the very same argument list.
 * Those two combine the options with the environment to judge where an X connection would go.
 * Nothing here prints or exits: a bad command line comes back as Action::Error with its text, and
 * the caller acts on it.
 */
#include "app/CommandLine.h"

#include "profiles/ModuleTypes.h"

namespace {

// Only shown in error texts. modeTypeFromName decides which names are accepted, so a name added
// there has to be added here as well.
const QString kTypes = QStringLiteral("QD_47A, 星KVL, 星KV, QD, KVL, KV, -");

// Qt's options that stay available, each with one value. Qt takes them with one or
// two leading dashes.
bool isQtOptionWithValue(const QString &arg)
{
    static const QStringList names = {QStringLiteral("platform"), QStringLiteral("platformpluginpath"),
                                      QStringLiteral("platformtheme"), QStringLiteral("display"),
                                      QStringLiteral("session")};
    QString name = arg;
    if (name.startsWith(QLatin1String("--")))
        name.remove(0, 2);
    else if (name.startsWith(QLatin1Char('-')))
        name.remove(0, 1);
    else
        return false;
    // The whole remaining name must match, so "-platform xcb" is taken but "-platform=xcb" is not
    // and ends as an unknown option.
    return names.contains(name);
}

CommandLine failure(const QString &text)
{
    // Starts from a fresh CommandLine, so a type or Qt options read before the error are dropped.
    CommandLine c;
    c.action = CommandLine::Action::Error;
    c.error = text;
    return c;
}

} // namespace

CommandLine parseProgramOptions(const QStringList &args)
{
    CommandLine c;
    bool help = false;
    bool version = false;
    // The first error ends the parsing. A repeated --type overrides the one before.
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            help = true;
        } else if (a == QLatin1String("--version")) {
            version = true;
        } else if (a == QLatin1String("--type") || a.startsWith(QLatin1String("--type="))) {
            QString value;
            if (a.startsWith(QLatin1String("--type="))) {
                value = a.mid(7);
            } else if (i + 1 < args.size()) {
                // The next argument is taken whatever it looks like: in "--type --help" the word
                // --help is the type name and is refused as unknown.
                value = args.at(++i);
            } else {
                return failure(QStringLiteral("--type 缺少模块类型 / needs a module type (%1)").arg(kTypes));
            }
            const QString type = value == QLatin1String("-") ? ModeType::None : modeTypeFromName(value);
            if (type.isEmpty())
                return failure(QStringLiteral("未知模块类型 / unknown module type: %1 (%2)").arg(value, kTypes));
            c.type = type;
        } else if (isQtOptionWithValue(a)) {
            if (i + 1 >= args.size())
                return failure(QStringLiteral("%1 缺少值 / needs a value").arg(a));
            // Indexes are stored in pairs, the option and then its value, and onlyXDisplay steps
            // through them by two. For "--type KV -platform xcb" they are 2 and 3; in argv each is
            // one higher because of the program name.
            c.qtArguments << i << i + 1;
            // Skips the value, which would otherwise be parsed as an argument of its own.
            ++i;
        } else if (a.startsWith(QLatin1Char('-')) && a != QLatin1String("-")) {
            return failure(QStringLiteral("未知选项 / unknown option: %1 (--help)").arg(a));
        } else {
            return failure(QStringLiteral("多余的参数 / unexpected argument: %1 (--help)").arg(a));
        }
    }
    // Decided only after the loop, so a wrong option after --help is still an error. With both
    // flags given, help wins over version.
    if (help)
        c.action = CommandLine::Action::Help;
    else if (version)
        c.action = CommandLine::Action::Version;
    return c;
}

std::optional<QString> onlyXDisplay(const QStringList &args, const CommandLine &cl, const QProcessEnvironment &env)
{
    // The environment gives the starting values, an unset variable counting as empty; options
    // override them below, the last one given winning.
    QString platform = env.value(QStringLiteral("QT_QPA_PLATFORM"));
    QString display = env.value(QStringLiteral("DISPLAY"));
    for (int n = 0; n + 1 < cl.qtArguments.size(); n += 2) {
        QString name = args.at(cl.qtArguments.at(n));
        name.remove(0, name.startsWith(QLatin1String("--")) ? 2 : 1);
        if (name == QLatin1String("platform"))
            platform = args.at(cl.qtArguments.at(n + 1));
        else if (name == QLatin1String("display") && !args.at(cl.qtArguments.at(n + 1)).isEmpty())
            display = args.at(cl.qtArguments.at(n + 1)); // an empty one leaves DISPLAY to Qt
    }
    // A list of platforms to try in turn, each with its options after a colon.
    const QStringList platforms = platform.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    // With no platform named, WAYLAND_DISPLAY leaves the choice open. When it is empty too, the
    // loop below has nothing to check and the X display is returned.
    if (platforms.isEmpty() && !env.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty())
        return std::nullopt;
    // Every entry has to be xcb: "xcb;offscreen" gives nothing because of its second entry, while
    // options after a colon are ignored.
    for (const QString &entry : platforms) {
        if (entry.section(QLatin1Char(':'), 0, 0) != QLatin1String("xcb"))
            return std::nullopt; // Qt's own judgement from here
    }
    // May be empty, which means X without a display name and differs from std::nullopt;
    // lacksDisplay relies on that difference.
    return display;
}

bool lacksDisplay(const QStringList &args, const CommandLine &cl, const QProcessEnvironment &env)
{
    const std::optional<QString> display = onlyXDisplay(args, cl, env);
    // False when another platform may take the windows, as well as when a display is named.
    return display && display->isEmpty();
}

QString noDisplayText()
{
    return QStringLiteral(
        "没有图形显示：请在桌面会话中运行，或使用 ssh -X / no display: run it in a desktop session or over ssh -X");
}

QString cannotOpenDisplayText(const QString &display)
{
    // arg() replaces every %1, so one call fills in both languages.
    return QStringLiteral(
               "无法打开图形显示 %1：请在桌面会话中运行，或使用 ssh -X / cannot open display %1: run it in a "
               "desktop session or over ssh -X")
        .arg(display);
}

// Where the files go when the program's own folder will not do, named as users of the
// system know the place.
static QString fallbackFolderText()
{
#ifdef Q_OS_WIN
    return QStringLiteral("能写入自身文件夹的程序用该文件夹，否则用 %LOCALAPPDATA%\\yunfanrf\\。\n"
                          "A program that can write its own folder keeps them there;\n"
                          "otherwise they are in %LOCALAPPDATA%\\yunfanrf\\.\n");
#else
    return QStringLiteral("未安装且能写入自身文件夹的程序用该文件夹，否则用 $XDG_DATA_HOME/yunfanrf/\n"
                          "（默认 ~/.local/share/yunfanrf/）。\n"
                          "A program that is not installed and can write its own folder keeps them there;\n"
                          "otherwise they are in $XDG_DATA_HOME/yunfanrf/ (by default ~/.local/share/yunfanrf/).\n");
#endif
}

QString usageText(const QString &program, const QString &startupType, const QString &folder)
{
    // The four values go in through a single arg() call, which does not search inserted text for
    // markers. With chained calls, a folder such as "/a%4b" would have its %4 replaced as well.
    return QStringLiteral("用法 Usage: %1 [--type 类型|TYPE]\n"
                          "\n"
                          "云帆无线 模块设置工具：通过USB转串口查询和设置无线透传模块的参数。\n"
                          "YunFanRF module setup tool: reads and sets the parameters of transparent-UART\n"
                          "radio modules through a USB-to-serial adapter.\n"
                          "\n"
                          "  --type QD_47A|星KVL|星KV|-\n"
                          "        以该模块类型启动；也可写 QD、KVL、KV（不分大小写）；- 启动时选择类型。\n"
                          "        不带此选项时以 %2 启动。\n"
                          "        start with that module type; QD, KVL, KV (any letter case) also do;\n"
                          "        - asks for the type at start. Without the option: %2.\n"
                          "  -h, --help     显示本帮助 / show this help\n"
                          "  --version      显示版本 / show the version\n"
                          "  -platform NAME Qt 显示平台，例如 offscreen / Qt display platform, e.g. offscreen\n"
                          "  -platformpluginpath, -platformtheme, -display, -session 值|VALUE\n"
                          "        同样交给 Qt；Qt 的其他选项不接受。\n"
                          "        handed to Qt as well; Qt's other options are refused.\n"
                          "\n"
                          "配置文件 YunFanRF.ini、日志 Log*.log 和 DataSave.txt 所在文件夹 / kept in:\n"
                          "  %3\n"
                          "%4")
        .arg(program, startupType, folder, fallbackFolderText());
}
