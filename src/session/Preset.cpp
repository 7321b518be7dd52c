/*
 * Converts a module's settings between a Preset and three other forms: a reply frame, the builder
 * fields and a settings text file with a [Module] section. Reading a file runs in a fixed order:
 * decode the bytes, scan the lines into entries, settle the module type, then check the values
 * against that type. The steps share the entries and a half-filled Preset, and the first fault
 * ends the run with its line and message. Failures come back as an empty optional or false plus a
 * text, so the caller gets no partly read preset.
 */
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

#include <algorithm>
#include <functional>

namespace {

const QString kSection = QStringLiteral("Module");
// 64 * 1024 = 65536 bytes, the size limit that loadPresetFile hands to the file read.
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

// Takes its argument by value and strips that copy. Blanks inside the text go as well, so "30:
// 20dBm" becomes "30:20dBm"; both sides of a comparison must pass through here.
QString withoutBlanks(QString s)
{
    s.remove(QLatin1Char(' '));
    s.remove(QLatin1Char('\t'));
    s.remove(QChar(0x3000)); // an ideographic blank, as Chinese input methods type it
    return s;
}

// The list position a value names: the item itself (blanks do not count), or the
// number before its colon, or a bare number.
// A list value as a file gives it: an item of the list ("30: 20dBm(默认)", blanks
// aside, its end may be left out), or its code alone ("30"), or the code with a text
// ("30: 20dBm"), which must then be that item's.
struct ListValue {
    // Empty when the value is neither an item nor a number of the accepted form.
    std::optional<int> code;
    bool disagrees = false; // a code whose text is another item's
};

// A whole item wins first and gives its index. Otherwise the digits are the code and a text after
// the colon must be the start of that item: if item 30 is "30: 20dBm(默认)", then "30: 20dBm" gives
// 30, while "30: 10dBm" gives 30 with disagrees set. The code is not checked against any range
// here; the callers do that.
ListValue listPosition(const QString &value, const QStringList &items)
{
    const QString bare = withoutBlanks(value);
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (withoutBlanks(items.at(i)) == bare)
            return {int(i)};
    }
    // At most five digits, so the code cannot exceed 99999 and toInt cannot overflow.
    static const QRegularExpression number(QStringLiteral("^(\\d{1,5})(:.*)?$"));
    const QRegularExpressionMatch m = number.match(bare);
    if (!m.hasMatch())
        return {};
    const int code = m.captured(1).toInt();
    // For a code past the end of the list, value() yields an empty text, so a code with a text
    // then counts as disagreeing. Callers must compare the code with the list size before they
    // look up the item.
    if (m.capturedLength(2) > 0 && !withoutBlanks(items.value(code)).startsWith(bare))
        return {code, true};
    return {code};
}

// firstByte counts from 1, so hexOf(reply, 5, 2) takes the bytes at indexes 4 and 5.
QString hexOf(const QByteArray &reply, int firstByte, int count)
{
    return bytesToCompactHex(reply.mid(firstByte - 1, count));
}

// The text of a settings file: in the encoding its byte-order mark names; else UTF-8
// when the bytes are valid UTF-8 (what Notepad and Linux editors save), else GBK (the
// program's own files, older Windows editors); nothing when they are neither.
std::optional<QString> fileText(const QByteArray &bytes)
{
    if (const std::optional<QStringConverter::Encoding> e = QStringDecoder::encodingForData(bytes)) {
        QStringDecoder decoder(*e);
        return QString(decoder.decode(bytes));
    }
    // UTF-8 has to be tried before GBK: its strict form reveals foreign bytes, whereas GBK accepts
    // nearly anything and would turn UTF-8 Chinese into wrong characters without an error.
    QStringDecoder utf8(QStringConverter::Utf8);
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    // GBK as Windows has it maps nearly every byte to something: bytes that are no GBK
    // text come out as U+FFFD or as the private-use characters of its user-defined
    // areas, which no settings file holds.
    const QString gbk = fromGbk(bytes);
    const bool foreign = std::any_of(gbk.cbegin(), gbk.cend(), [](QChar c) {
        return c == QChar::ReplacementCharacter || (c.unicode() >= 0xE000 && c.unicode() <= 0xF8FF);
    });
    if (!foreign)
        return gbk;
    return std::nullopt;
}

} // namespace

// A type whose adaptation brings no power items uses the design list. Writing and reading a file
// both go through here, so an item's text leads back to the same index.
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

// Yields name=value words for the values that are set; an empty text or a negative index counts as
// not set and gives no word. With netId "0102" and powerIndex 3 alone, the result is "netid=0102",
// "power=3". Power and air rate go out as indexes, not as item texts as in the file.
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

// The Type line is written unconditionally because the reader refuses a file without it; other
// values get a line only when they are not empty.
QByteArray presetFileBytes(const Pub &pub, const Preset &p)
{
    QStringList lines{QLatin1Char('[') + kSection + QLatin1Char(']'), kType + QLatin1Char('=') + p.type};
    const auto add = [&lines](const QString &key, const QString &value) {
        if (!value.isEmpty())
            lines << key + QLatin1Char('=') + value;
    };
    // readHexValues refuses NodeID and UserData for this type, so writing them would produce a
    // file that cannot be loaded again.
    const bool kv = p.type == ModeType::KV;
    if (!kv)
        add(kNodeId, p.nodeId);
    add(kNetId, p.netId);
    // value() returns an empty text for an index outside the list, -1 included, and add then
    // leaves the line out.
    add(kPower, powerItemsFor(pub, p.type).value(p.powerIndex));
    add(kAirBaud, baudItemsFor(pub, p.type).value(p.baudIndex));
    add(kChannel, p.channel);
    if (!kv)
        add(kUserData, p.userDef);
    return gbkLines(lines);
}

// Takes the values from fixed places in the frame and accepts them only within the type's ranges.
// On failure *problem holds the reason, so problem must not be null.
std::optional<Preset> presetFromReply(const Pub &pub, const QByteArray &reply, const QString &type, QString *problem)
{
    Q_UNUSED(pub);
    // This test must stay ahead of the reads below: at() requires an index inside the array.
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
    // at() counts from 0, unlike hexOf: these are the 8th and 10th bytes. Without the quint8 cast,
    // a byte such as 0xFF could become -1 where char is signed and slip past the upper limits.
    const int power = quint8(reply.at(7));
    const int baud = quint8(reply.at(9));
    if (power > powerLimit(type)) {
        *problem =
            QStringLiteral("RF Power %1 超出(%2)模块的范围0~%3").arg(ByteToHex(power), type).arg(powerLimit(type));
        return std::nullopt;
    }
    // Codes 0 to 6 are accepted in general, but for KVL code 4 alone.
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

// Applies the field checks and reports the first complaint, in the order node ID, net ID, channel,
// user data. The texts are taken over as they stand, without changing their case.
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
    // A negative index means that nothing is selected in that list.
    if (p.powerIndex < 0 || p.baudIndex < 0) {
        *problem = QStringLiteral("RF Power 或波特率未选择");
        return std::nullopt;
    }
    return p;
}

namespace {

// One key of the [Module] section: its value and the line it is on.
struct Entry {
    QString value;
    // Kept with the value so that a later check can still name the line, long after the scan has
    // passed it.
    int line = 0;
};
using Entries = QHash<QString, Entry>; // lower-case key

// What is wrong with a file, and on which line (0: no single line's).
struct Fault {
    int line = 0;
    QString problem;
};
using Check = std::optional<Fault>;

// Where the scan of the lines stands.
struct Scan {
    Entries entries;
    // True from a [Module] header until the next section header.
    bool inModule = false;
    bool sawModule = false;
    // Tells a key before the first header, which is a fault, from a key in a foreign section,
    // which is skipped.
    bool sawSection = false;
};

const QStringList &knownKeys()
{
    // The fault for an unknown key lists the names in this order.
    static const QStringList known{kType, kNodeId, kNetId, kPower, kAirBaud, kChannel, kUserData};
    return known;
}

// One line, without its line end and blanks around it.
Check scanLine(const QString &text, int at, Scan &scan)
{
    // A comment sign counts only at the start of a line; after a value, it and what follows stay
    // part of the value.
    if (text.isEmpty() || text.startsWith(QLatin1Char(';')) || text.startsWith(QLatin1Char('#')))
        return std::nullopt;
    if (text.startsWith(QLatin1Char('['))) {
        if (!text.endsWith(QLatin1Char(']')))
            return Fault{at, QStringLiteral("节名应写成 [Module]：%1").arg(text)};
        // Case and inner blanks do not matter, so "[ module ]" opens the section too.
        scan.inModule = text.mid(1, text.size() - 2).trimmed().compare(kSection, Qt::CaseInsensitive) == 0;
        // sawModule must still hold its state from before this header, so the test comes ahead of
        // the update below.
        if (scan.inModule && scan.sawModule)
            return Fault{at, QStringLiteral("[Module] 节重复")};
        scan.sawModule = scan.sawModule || scan.inModule;
        scan.sawSection = true;
        return std::nullopt;
    }
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    // Covers both a missing '=' (-1) and an empty name (0). The test precedes the section tests,
    // so lines of foreign sections need the name=value form as well.
    if (eq <= 0)
        return Fault{at, QStringLiteral("应为 名称=值：%1").arg(text)};
    if (!scan.sawSection)
        return Fault{at, QStringLiteral("参数应写在 [Module] 节中：%1").arg(text)};
    if (!scan.inModule)
        return std::nullopt; // another section: not ours
    const QString key = text.left(eq).trimmed();
    const bool isKnown = std::any_of(knownKeys().cbegin(), knownKeys().cend(),
                                     [&key](const QString &k) { return k.compare(key, Qt::CaseInsensitive) == 0; });
    if (!isKnown)
        return Fault{at,
                     QStringLiteral("不认识的参数：%1（可用 %2）").arg(key, knownKeys().join(QStringLiteral("、")))};
    if (scan.entries.contains(key.toLower()))
        return Fault{at, QStringLiteral("参数重复：%1").arg(key)};
    // Stored in lower case, so lookups must use toLower() and "NodeID" and "nodeid" count as
    // duplicates. The split is at the first '=', so a value may contain more of them.
    scan.entries.insert(key.toLower(), {text.mid(eq + 1).trimmed(), at});
    return std::nullopt;
}

// The [Module] section's keys of a file's text.
Check scanEntries(const QByteArray &bytes, Entries *entries)
{
    // Stops at the first faulty line. *entries is written only after the whole text has passed,
    // including the tests for the section and its Type key.
    const std::optional<QString> whole = fileText(bytes);
    if (!whole)
        return Fault{0, QStringLiteral("文件既不是GBK也不是UTF-8编码，请用GBK或UTF-8保存")};
    // Lines end in CR LF, LF or a lone CR (older Mac editors): each counts as one.
    static const QRegularExpression lineEnd(QStringLiteral("\\r\\n|\\n|\\r"));
    const QStringList lines = whole->split(lineEnd);
    Scan scan;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString text = lines.at(i);
        // trimmed() does not take U+FEFF away, and with it in front the first line would not be
        // recognised as a header.
        if (i == 0 && text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
        if (const Check fault = scanLine(text.trimmed(), int(i + 1), scan))
            return fault;
    }
    if (!scan.sawModule)
        return Fault{0, QStringLiteral("没有 [Module] 节")};
    if (!scan.entries.contains(kType.toLower()))
        return Fault{0, QStringLiteral("缺少模块类型 Type=")};
    *entries = scan.entries;
    return std::nullopt;
}

// The file's type, which must be the one in force when one is.
Check readType(const Entries &entries, const QString &type, Preset &p)
{
    // scanEntries has made sure that the Type key exists. An empty type argument means that none
    // is in force, so any known type is accepted.
    const Entry e = entries.value(kType.toLower());
    p.type = modeTypeFromName(e.value);
    if (p.type.isEmpty())
        return Fault{e.line, QStringLiteral("不认识的模块类型：%1（可用 QD_47A、星KVL、星KV）").arg(e.value)};
    if (!type.isEmpty() && p.type != type)
        return Fault{e.line, QStringLiteral("文件中的模块类型是%1，当前模块类型是%2").arg(p.type, type)};
    return std::nullopt;
}

// The hex values, checked as the window's fields check them.
Check readHexValues(const Entries &entries, Preset &p)
{
    // Keys this type does not have are refused rather than ignored, so the user learns that the
    // value would have no effect.
    if (p.type == ModeType::KV) {
        if (entries.contains(kNodeId.toLower()))
            return Fault{entries.value(kNodeId.toLower()).line, QStringLiteral("(星KV)模块没有【模块ID项】")};
        if (entries.contains(kUserData.toLower()))
            return Fault{entries.value(kUserData.toLower()).line, QStringLiteral("(星KV)模块没有【自定义数据】")};
    }
    const QString t = p.type;
    const struct {
        const QString &key;
        QString *out;
        std::function<QString(const QString &)> check;
    } fields[] = {
        {kNodeId, &p.nodeId, checkNodeId},
        {kNetId, &p.netId, checkNetId},
        {kChannel, &p.channel, [t](const QString &v) { return checkChannel(v, t, RangeDigits::Hex); }},
        {kUserData, &p.userDef, checkUserDef},
    };
    for (const auto &f : fields) {
        if (!entries.contains(f.key.toLower()))
            continue;
        const Entry e = entries.value(f.key.toLower());
        *f.out = e.value.toUpper(); // as the window's fields turn letters into capitals
        if (const QString m = f.check(*f.out); !m.isEmpty())
            return Fault{e.line, m};
    }
    return std::nullopt;
}

// An absent key is no fault and leaves powerIndex untouched. p.type must be set already, since
// both the limit and the item list depend on it.
Check readPower(const Pub &pub, const Entries &entries, Preset &p)
{
    if (!entries.contains(kPower.toLower()))
        return std::nullopt;
    const Entry e = entries.value(kPower.toLower());
    const int limit = powerLimit(p.type);
    const QStringList items = powerItemsFor(pub, p.type);
    const ListValue v = listPosition(e.value, items);
    const std::optional<int> code = v.code;
    if (!code)
        return Fault{e.line, QStringLiteral("RF Power 应为列表中的一项或0~%1之间的数字：%2").arg(limit).arg(e.value)};
    // The size test protects items.at() in the message. A code beyond the list falls through to
    // the limit test below.
    if (v.disagrees && *code < items.size())
        return Fault{e.line,
                     QStringLiteral("RF Power 的代码与文字不符：%1（代码%2是 %3）")
                         .arg(e.value)
                         .arg(*code)
                         .arg(items.at(*code))};
    if (*code > limit)
        return Fault{e.line, QStringLiteral("输入错误，(%1)模块【RF Power】范围应该是0~%2之间").arg(p.type).arg(limit)};
    p.powerIndex = *code;
    return std::nullopt;
}

Check readAirBaud(const Pub &pub, const Entries &entries, Preset &p)
{
    if (!entries.contains(kAirBaud.toLower()))
        return std::nullopt;
    const Entry e = entries.value(kAirBaud.toLower());
    const QStringList items = baudItemsFor(pub, p.type);
    const ListValue v = listPosition(e.value, items);
    std::optional<int> code = v.code;
    if (v.disagrees && *code < items.size())
        return Fault{
            e.line,
            QStringLiteral("波特率的代码与文字不符：%1（代码%2是 %3）").arg(e.value).arg(*code).arg(items.at(*code))};
    // The air rate also by its name: 9600bps, or 9600.
    QString rate = withoutBlanks(e.value);
    // Any spelling of the ending is cut and "bps" is put back in lower case, so "9600", "9600bps"
    // and "9600BPS" all search for "9600bps".
    if (rate.endsWith(QLatin1String("bps"), Qt::CaseInsensitive))
        rate.chop(3);
    const qsizetype named = pub.pub_BaudNames.indexOf(rate + QStringLiteral("bps"));
    // A rate name overrides the number read before: "9600" first parses as code 9600, which the
    // range test would refuse, and is replaced by the name's position in pub_BaudNames.
    if (named >= 0)
        code = int(named);
    if (!code || *code > 6)
        return Fault{e.line, QStringLiteral("波特率应为列表中的一项、0~6之间的数字或600~38400bps：%1").arg(e.value)};
    if (p.type == ModeType::KVL && *code != 4)
        return Fault{e.line, QStringLiteral("输入错误，(星KVL)模块波特率9600bps不可调整")};
    p.baudIndex = *code;
    return std::nullopt;
}

} // namespace

// Runs the steps as a chain in which a fault skips the rest. readType must come before the value
// checks, which depend on p.type. *line and *problem are written only on failure.
std::optional<Preset> readPreset(const Pub &pub, const QByteArray &bytes, const QString &type, int *line,
                                 QString *problem)
{
    Entries entries;
    Preset p;
    Check fault = scanEntries(bytes, &entries);
    if (!fault)
        fault = readType(entries, type, p);
    if (!fault)
        fault = readHexValues(entries, p);
    if (!fault)
        fault = readPower(pub, entries, p);
    if (!fault)
        fault = readAirBaud(pub, entries, p);
    if (fault) {
        *line = fault->line;
        *problem = fault->problem;
        return std::nullopt;
    }
    return p;
}

// A missing file gets its own message; other read failures carry the reason. *error is set
// whenever the result is empty and is left alone on success.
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

// An AppError becomes false with its text in *error; exceptions of other types pass on to the
// caller.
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
