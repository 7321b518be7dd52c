#include "cli/CliText.h"

#include "protocol/CmdExplain.h"
#include "protocol/CommandBuilder.h"

#include <QJsonArray>
#include <QRegularExpression>

namespace {

// The row whose explanation label SM_<index> sits beside, by index 0 to 6.
constexpr int kExplainedRow[7] = {2, 3, 5, 8, 10, 12, 14};

// Finds the explanation for a byte row, counted from 1. Row 8 is entry 3 of the table, so it gets
// explanations[3]; row 4 is not in the table and gets an empty text. With hideIdAndUserData set,
// entries 1 and 6 (rows 3 and 14) are empty too. value() gives an empty text when the list is
// shorter than the index.
QString explanationAt(const CmdExplanation &e, int row)
{
    for (int i = 0; i < 7; ++i) {
        if (kExplainedRow[i] != row)
            continue;
        if (e.hideIdAndUserData && (i == 1 || i == 6))
            return QString();
        return e.explanations.value(i);
    }
    return QString();
}

QString outcomeName(const CmdExplanation &e)
{
    switch (e.outcome) {
    case CmdExplanation::Outcome::Frame:
        return QStringLiteral("frame");
    case CmdExplanation::Outcome::VersionReply:
        return QStringLiteral("version_reply");
    case CmdExplanation::Outcome::WrongLength:
        break;
    }
    return QStringLiteral("wrong_length");
}

QString csvField(const QString &v)
{
    // Quotes only a field that holds a comma, a quote or a line break. Inner quotes are doubled
    // before the outer pair is added, otherwise the outer ones would be doubled as well: a"b
    // becomes "a""b".
    if (!v.contains(QLatin1Char(',')) && !v.contains(QLatin1Char('"')) && !v.contains(QLatin1Char('\r'))
        && !v.contains(QLatin1Char('\n')))
        return v;
    QString quoted = v;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// How a spreadsheet opening the log with its default import keeps a value as it
// stands. A field that would start a formula (=, +, -, @, a tab or a line break) gets
// an apostrophe in front, which spreadsheets show and never evaluate. A text that
// looks like a number or a date (3E00 is 3.00E+00 there, 0001 is 1, 2026-12-21 a date)
// is written as ="3E00", the formula of that text, which spreadsheets show as 3E00.
// Both are plain CSV: a script reads '= as the value with an apostrophe before it, and
// ="…" with the = and the quotes around it.
QString spreadsheetField(const QString &v, bool keepAsText)
{
    if (v.isEmpty())
        return v;
    static const QString formulaStart = QStringLiteral("=+-@\t\r\n");
    if (formulaStart.contains(v.front()))
        return csvField(QLatin1Char('\'') + v);
    static const QRegularExpression numberLike(QStringLiteral("^[0-9.,:/ eE+-]*[0-9][0-9.,:/ eE+-]*$"));
    if (keepAsText && numberLike.match(v).hasMatch())
        return csvField(QStringLiteral("=\"") + v + QLatin1Char('"'));
    return csvField(v);
}

} // namespace

QStringList explanationLines(const CmdExplanation &e)
{
    QStringList lines{e.title};
    // Without a whole frame there are no byte rows; the first explanation entry then carries the
    // whole outcome.
    if (e.outcome != CmdExplanation::Outcome::Frame) {
        lines.append(e.explanations.value(0));
        return lines;
    }
    for (int row = 1; row <= 18; ++row) {
        // Row 8 starts with "08"; the negative widths pad digits and hint on the right to 2 and 10
        // characters, so the captions line up as long as a hint is no longer than that.
        QString line = QStringLiteral("%1  %2  %3")
                           .arg(row, 2, 10, QLatin1Char('0'))
                           .arg(e.byteTexts.value(row - 1), -2)
                           .arg(e.byteHints.value(row - 1), -10);
        const QString caption = meaningCaption(e, row);
        const QString explanation = explanationAt(e, row);
        if (!caption.isEmpty())
            line += QStringLiteral("  ") + caption;
        if (!explanation.isEmpty())
            line += QStringLiteral("  ") + explanation;
        // The line begins with a digit, so trimming only takes off the padding left at the end
        // when caption and explanation are both empty.
        lines.append(line.trimmed());
    }
    return lines;
}

QJsonObject explanationJson(const CmdExplanation &e)
{
    // Stays an empty array when the outcome is not a frame, so the "rows" key is present either
    // way.
    QJsonArray rows;
    if (e.outcome == CmdExplanation::Outcome::Frame) {
        for (int row = 1; row <= 18; ++row) {
            QJsonObject r{{QStringLiteral("byte"), row},
                          {QStringLiteral("text"), e.byteTexts.value(row - 1)},
                          {QStringLiteral("hint"), e.byteHints.value(row - 1)}};
            const QString caption = meaningCaption(e, row);
            if (!caption.isEmpty())
                r.insert(QStringLiteral("meaning"), caption);
            const QString explanation = explanationAt(e, row);
            if (!explanation.isEmpty())
                r.insert(QStringLiteral("explanation"), explanation);
            rows.append(r);
        }
    }
    // For a frame the summary is the same entry that row 2 shows as its explanation, since entry 0
    // of the table belongs to row 2.
    return QJsonObject{{QStringLiteral("outcome"), outcomeName(e)},
                       {QStringLiteral("title"), e.title},
                       {QStringLiteral("summary"), e.explanations.value(0)},
                       {QStringLiteral("rows"), rows}};
}

QStringList checksumLines(const ChecksumResult &r)
{
    QStringList lines = r.trafficLines;
    // The command is shown only when it was changed; the JSON form carries it in both cases, with
    // "replaced" telling which it is.
    if (r.replaced)
        lines.append(QStringLiteral("发出命令:") + r.cmd1);
    lines.append(r.status);
    return lines;
}

QJsonObject checksumJson(const ChecksumResult &r)
{
    return QJsonObject{{QStringLiteral("sum"), r.sum},
                       {QStringLiteral("remainder"), r.remainder},
                       {QStringLiteral("checksum"), r.checksum},
                       {QStringLiteral("replaced"), r.replaced},
                       {QStringLiteral("frame"), r.cmd1},
                       {QStringLiteral("lines"), QJsonArray::fromStringList(r.trafficLines)}};
}

QStringList readOutLines(const QList<ReadOutField> &fields)
{
    QStringList lines;
    for (const ReadOutField &f : fields)
        lines.append(f.name + f.value);
    return lines;
}

QJsonObject readOutJson(const QList<ReadOutField> &fields)
{
    QJsonObject o;
    for (const ReadOutField &f : fields)
        o.insert(f.key, f.value);
    return o;
}

QJsonObject readOutCodes(const QList<ReadOutField> &fields)
{
    QJsonObject o;
    for (const ReadOutField &f : fields) {
        // A negative code means there is no byte value, and the key is left out; 0 is a real value
        // and stays.
        if (f.code >= 0)
            o.insert(f.key, f.code);
    }
    return o;
}

QString csvHeader(LogLayout layout)
{
    // The column order here and the field order in csvLine() must change together: 9 columns for
    // Earlier, 14 for Current. The line end is part of the text, so the caller adds none.
    if (layout == LogLayout::Earlier)
        return QStringLiteral("时间,端口,类型,版本,网络ID,功率,空中波特率,信道,结果\r\n");
    return QStringLiteral("序号,时间,端口,类型,版本,模块ID,网络ID,功率,空中波特率,信道,自定义数据,结果,原因,批次\r\n");
}

QString csvLine(const LogRecord &r, LogLayout layout)
{
    const QString time = r.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // The values a spreadsheet would turn into numbers or dates are kept as text: the
    // IDs and hex values, the channel, the version and the batch.
    const QList<std::pair<QString, bool>> fields = layout == LogLayout::Earlier
        ? QList<std::pair<QString, bool>>{{time, false},      {r.port, false},   {r.type, false},
                                          {r.version, true},  {r.netId, true},   {r.power, false},
                                          {r.airBaud, false}, {r.channel, true}, {r.result, false}}
        : QList<std::pair<QString, bool>>{{QString::number(r.index), false},
                                          {time, false},
                                          {r.port, false},
                                          {r.type, false},
                                          {r.version, true},
                                          {r.moduleId, true},
                                          {r.netId, true},
                                          {r.power, false},
                                          {r.airBaud, false},
                                          {r.channel, true},
                                          {r.userData, true},
                                          {r.result, false},
                                          {r.reason, false},
                                          {r.batch, true}};
    QStringList quoted;
    for (const auto &[value, keepAsText] : fields)
        quoted.append(spreadsheetField(value, keepAsText));
    return quoted.join(QLatin1Char(',')) + QStringLiteral("\r\n");
}
