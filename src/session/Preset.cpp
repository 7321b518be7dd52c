#include "session/Preset.h"

#include "core/AppError.h"
#include "core/Pub.h"
#include "core/TextFile.h"
#include "platform/FilePlatform.h"
#include "profiles/ModuleTypes.h"
#include "protocol/CommandBuilder.h"
#include "protocol/HexCodec.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>

#include <functional>

namespace {

const QString kSection = QStringLiteral("Module");
constexpr qint64 kLongestFile = 64 * 1024;
constexpr int kFrameBytes = 18;

// The keys in the order they are written.
const QString kType = QStringLiteral("Type");
const QString kNodeId = QStringLiteral("NodeID");
const QString kNetId = QStringLiteral("NetID");
const QString kPower = QStringLiteral("Power");
const QString kAirBaud = QStringLiteral("AirBaud");
const QString kChannel = QStringLiteral("Channel");
const QString kUserData = QStringLiteral("UserData");

QString withoutBlanks(QString s)
{
    s.remove(QLatin1Char(' '));
    s.remove(QLatin1Char('\t'));
    s.remove(QChar(0x3000)); // an ideographic blank, as Chinese input methods type it
    return s;
}

// The list position a value names: the item itself (blanks do not count), or the
// number before its colon, or a bare number.
std::optional<int> listPosition(const QString &value, const QStringList &items)
{
    const QString bare = withoutBlanks(value);
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (withoutBlanks(items.at(i)) == bare)
            return int(i);
    }
    static const QRegularExpression number(QStringLiteral("^(\\d{1,5})(:.*)?$"));
    const QRegularExpressionMatch m = number.match(bare);
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1).toInt();
}

QString hexOf(const QByteArray &reply, int firstByte, int count)
{
    return removeSpaces(BytesToHexText(reply.mid(firstByte - 1, count)));
}

QString fileText(const QByteArray &bytes)
{
    // An editor's byte-order mark says the encoding; the program's own files are GBK.
    if (const std::optional<QStringConverter::Encoding> e = QStringDecoder::encodingForData(bytes)) {
        QStringDecoder decoder(*e);
        return decoder.decode(bytes);
    }
    return fromGbk(bytes);
}

} // namespace

QStringList powerItemsFor(const Pub &pub, const QString &type)
{
    const WindowAdaptation a = adaptationFor(pub, type);
    return a.powerItems.isEmpty() ? designPowerItems() : a.powerItems;
}

QStringList baudItemsFor(const Pub &pub, const QString &type)
{
    const WindowAdaptation a = adaptationFor(pub, type);
    return a.baudItems.isEmpty() ? designBaudItems() : a.baudItems;
}

QStringList Preset::setWords() const
{
    QStringList w;
    if (!netId.isEmpty())
        w << QStringLiteral("netid=") + netId;
    if (powerIndex >= 0)
        w << QStringLiteral("power=%1").arg(powerIndex);
    if (baudIndex >= 0)
        w << QStringLiteral("airbaud=%1").arg(baudIndex);
    if (!channel.isEmpty())
        w << QStringLiteral("channel=") + channel;
    if (!nodeId.isEmpty())
        w << QStringLiteral("nodeid=") + nodeId;
    if (!userDef.isEmpty())
        w << QStringLiteral("userdata=") + userDef;
    return w;
}

QByteArray presetFileBytes(const Pub &pub, const Preset &p)
{
    QStringList lines{QLatin1Char('[') + kSection + QLatin1Char(']'), kType + QLatin1Char('=') + p.type};
    const auto add = [&lines](const QString &key, const QString &value) {
        if (!value.isEmpty())
            lines << key + QLatin1Char('=') + value;
    };
    const bool kv = p.type == ModeType::KV;
    if (!kv)
        add(kNodeId, p.nodeId);
    add(kNetId, p.netId);
    add(kPower, powerItemsFor(pub, p.type).value(p.powerIndex));
    add(kAirBaud, baudItemsFor(pub, p.type).value(p.baudIndex));
    add(kChannel, p.channel);
    if (!kv)
        add(kUserData, p.userDef);
    return gbkLines(lines);
}

std::optional<Preset> presetFromReply(const Pub &pub, const QByteArray &reply, const QString &type, QString *problem)
{
    Q_UNUSED(pub);
    if (reply.size() != kFrameBytes) {
        *problem = QStringLiteral("回复不是18字节的设置帧");
        return std::nullopt;
    }
    Preset p;
    p.type = type;
    p.netId = hexOf(reply, 5, 2);
    p.channel = hexOf(reply, 12, 1);
    if (type != ModeType::KV) {
        p.nodeId = hexOf(reply, 3, 2);
        p.userDef = hexOf(reply, 14, 2);
    }
    const int power = quint8(reply.at(7));
    const int baud = quint8(reply.at(9));
    if (power > powerLimit(type)) {
        *problem =
            QStringLiteral("RF Power %1 超出(%2)模块的范围0~%3").arg(ByteToHex(power), type).arg(powerLimit(type));
        return std::nullopt;
    }
    if (baud > 6 || (type == ModeType::KVL && baud != 4)) {
        *problem = QStringLiteral("波特率 %1 超出(%2)模块的范围").arg(ByteToHex(baud), type);
        return std::nullopt;
    }
    if (const QString m = checkChannel(p.channel, type); !m.isEmpty()) {
        *problem = m;
        return std::nullopt;
    }
    p.powerIndex = power;
    p.baudIndex = baud;
    return p;
}

std::optional<Preset> presetFromFields(const BuilderFields &f, const QString &type, QString *problem)
{
    Preset p;
    p.type = type;
    p.netId = f.netId;
    p.channel = f.channel;
    p.powerIndex = f.powerIndex;
    p.baudIndex = f.baudIndex;
    QStringList checks{checkNetId(f.netId), checkChannel(f.channel, type)};
    if (type != ModeType::KV) {
        p.nodeId = f.nodeId;
        p.userDef = f.userDef;
        checks.prepend(checkNodeId(f.nodeId));
        checks.append(checkUserDef(f.userDef));
    }
    for (const QString &m : checks) {
        if (!m.isEmpty()) {
            *problem = m;
            return std::nullopt;
        }
    }
    if (p.powerIndex < 0 || p.baudIndex < 0) {
        *problem = QStringLiteral("RF Power 或波特率未选择");
        return std::nullopt;
    }
    return p;
}

std::optional<Preset> readPreset(const Pub &pub, const QByteArray &bytes, const QString &type, int *line,
                                 QString *problem)
{
    const auto fail = [&](int at, const QString &text) -> std::optional<Preset> {
        *line = at;
        *problem = text;
        return std::nullopt;
    };
    const QStringList lines = fileText(bytes).split(QLatin1Char('\n'));
    struct Entry {
        QString value;
        int line = 0;
    };
    QHash<QString, Entry> entries; // lower-case key
    bool inModule = false;
    bool sawModule = false;
    bool sawSection = false;
    const QStringList known{kType, kNodeId, kNetId, kPower, kAirBaud, kChannel, kUserData};
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const int at = int(i + 1);
        QString text = lines.at(i);
        if (text.endsWith(QLatin1Char('\r')))
            text.chop(1);
        if (i == 0 && text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
        text = text.trimmed();
        if (text.isEmpty() || text.startsWith(QLatin1Char(';')) || text.startsWith(QLatin1Char('#')))
            continue;
        if (text.startsWith(QLatin1Char('['))) {
            if (!text.endsWith(QLatin1Char(']')))
                return fail(at, QStringLiteral("节名应写成 [Module]：%1").arg(text));
            inModule = text.mid(1, text.size() - 2).trimmed().compare(kSection, Qt::CaseInsensitive) == 0;
            if (inModule && sawModule)
                return fail(at, QStringLiteral("[Module] 节重复"));
            sawModule = sawModule || inModule;
            sawSection = true;
            continue;
        }
        const qsizetype eq = text.indexOf(QLatin1Char('='));
        if (eq <= 0)
            return fail(at, QStringLiteral("应为 名称=值：%1").arg(text));
        if (!sawSection)
            return fail(at, QStringLiteral("参数应写在 [Module] 节中：%1").arg(text));
        if (!inModule)
            continue; // another section: not ours
        const QString key = text.left(eq).trimmed();
        bool isKnown = false;
        for (const QString &k : known)
            isKnown = isKnown || k.compare(key, Qt::CaseInsensitive) == 0;
        if (!isKnown)
            return fail(at, QStringLiteral("不认识的参数：%1（可用 %2）").arg(key, known.join(QStringLiteral("、"))));
        if (entries.contains(key.toLower()))
            return fail(at, QStringLiteral("参数重复：%1").arg(key));
        entries.insert(key.toLower(), {text.mid(eq + 1).trimmed(), at});
    }
    if (!sawModule)
        return fail(0, QStringLiteral("没有 [Module] 节"));
    if (!entries.contains(kType.toLower()))
        return fail(0, QStringLiteral("缺少模块类型 Type="));

    Preset p;
    const Entry typeEntry = entries.value(kType.toLower());
    p.type = modeTypeFromName(typeEntry.value);
    if (p.type.isEmpty())
        return fail(typeEntry.line,
                    QStringLiteral("不认识的模块类型：%1（可用 QD_47A、星KVL、星KV）").arg(typeEntry.value));
    if (!type.isEmpty() && p.type != type)
        return fail(typeEntry.line, QStringLiteral("文件中的模块类型是%1，当前模块类型是%2").arg(p.type, type));
    const bool kv = p.type == ModeType::KV;

    const auto hexField = [&](const QString &key, QString *out,
                              const std::function<QString(const QString &)> &check) -> std::optional<int> {
        if (!entries.contains(key.toLower()))
            return std::nullopt;
        const Entry e = entries.value(key.toLower());
        *out = e.value.toUpper(); // as the window's fields turn letters into capitals
        if (const QString m = check(*out); !m.isEmpty()) {
            *problem = m;
            return e.line;
        }
        return std::nullopt;
    };
    if (kv) {
        if (entries.contains(kNodeId.toLower()))
            return fail(entries.value(kNodeId.toLower()).line, QStringLiteral("(星KV)模块没有【模块ID项】"));
        if (entries.contains(kUserData.toLower()))
            return fail(entries.value(kUserData.toLower()).line, QStringLiteral("(星KV)模块没有【自定义数据】"));
    }
    const QString t = p.type;
    if (const auto at = hexField(kNodeId, &p.nodeId, checkNodeId))
        return fail(*at, *problem);
    if (const auto at = hexField(kNetId, &p.netId, checkNetId))
        return fail(*at, *problem);
    if (const auto at = hexField(kChannel, &p.channel, [t](const QString &v) { return checkChannel(v, t); }))
        return fail(*at, *problem);
    if (const auto at = hexField(kUserData, &p.userDef, checkUserDef))
        return fail(*at, *problem);

    if (entries.contains(kPower.toLower())) {
        const Entry e = entries.value(kPower.toLower());
        const std::optional<int> code = listPosition(e.value, powerItemsFor(pub, t));
        if (!code)
            return fail(
                e.line,
                QStringLiteral("RF Power 应为列表中的一项或0~%1之间的数字：%2").arg(powerLimit(t)).arg(e.value));
        if (*code > powerLimit(t))
            return fail(e.line,
                        QStringLiteral("输入错误，(%1)模块【RF Power】范围应该是0~%2之间").arg(t).arg(powerLimit(t)));
        p.powerIndex = *code;
    }
    if (entries.contains(kAirBaud.toLower())) {
        const Entry e = entries.value(kAirBaud.toLower());
        std::optional<int> code = listPosition(e.value, baudItemsFor(pub, t));
        // The air rate also by its name: 9600bps, or 9600.
        QString rate = withoutBlanks(e.value);
        if (rate.endsWith(QLatin1String("bps"), Qt::CaseInsensitive))
            rate.chop(3);
        const qsizetype named = pub.pub_BaudNames.indexOf(rate + QStringLiteral("bps"));
        if (named >= 0)
            code = int(named);
        if (!code || *code > 6)
            return fail(e.line, QStringLiteral("波特率应为列表中的一项、0~6之间的数字或600~38400bps：%1").arg(e.value));
        if (t == ModeType::KVL && *code != 4)
            return fail(e.line, QStringLiteral("输入错误，(星KVL)模块波特率9600bps不可调整"));
        p.baudIndex = *code;
    }
    return p;
}

std::optional<Preset> loadPresetFile(const Pub &pub, const QString &path, const QString &type, QString *error)
{
    const FilePlatform::ReadResult r = FilePlatform::readRegular(path, kLongestFile);
    if (r.outcome == FilePlatform::ReadResult::Outcome::Missing) {
        *error = QStringLiteral("参数文件%1不存在").arg(path);
        return std::nullopt;
    }
    if (r.outcome != FilePlatform::ReadResult::Outcome::Read) {
        *error = QStringLiteral("无法读取参数文件%1（%2）").arg(path, r.reason);
        return std::nullopt;
    }
    int line = 0;
    QString problem;
    const std::optional<Preset> p = readPreset(pub, r.data, type, &line, &problem);
    if (!p) {
        *error = line > 0 ? QStringLiteral("参数文件%1第%2行：%3").arg(path).arg(line).arg(problem)
                          : QStringLiteral("参数文件%1：%2").arg(path, problem);
    }
    return p;
}

bool savePresetFile(const Pub &pub, const QString &path, const Preset &preset, QString *error)
{
    try {
        replaceFile(path, presetFileBytes(pub, preset), QStringLiteral("无法写入参数文件%1（%2）"));
    } catch (const AppError &e) {
        *error = e.text();
        return false;
    }
    return true;
}
