/*
 * Turns the machine's serial devices into rows, shows them as text and JSON, and settles on an
 * adapter when no port was named. Both ways in, runPorts and chooseAdapter, get their rows from
 * systemPortRows, so a listing and a choice follow the same order and naming. No state is kept
 * between calls; the devices are read afresh each time.
 */
#include "cli/PortsCommand.h"

#include "cli/CliOptions.h"
#include "cli/CliOutput.h"

#include <QFileInfo>
#include <QJsonArray>

namespace {

QString orDash(const QString &s)
{
    // A value of blanks alone counts as missing too, so each caption in the listing has something
    // after it.
    const QString t = s.trimmed();
    return t.isEmpty() ? QStringLiteral("-") : t;
}

QString hex4(quint16 v)
{
    // Pads with zeros to four lower-case digits: 1027 gives "0403".
    return QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0'));
}

// The rows of this machine's devices.
QList<PortRow> systemPortRows()
{
    return portRows(systemSerialDevices(0), serialDeviceLinks(), hostPortPlatform());
}

} // namespace

// The order is fixed first, because the COM numbers are positions in it. Rows may be filtered only
// afterwards, as onlyUsbAdapter does, or the numbers would change.
QList<PortRow> portRows(const QList<SerialDeviceInfo> &devices, const QList<SerialLink> &links, PortPlatform platform)
{
    QList<PortRow> rows;
    const QList<SerialDeviceInfo> ordered = orderedSerialDevices(devices, platform);
    for (qsizetype i = 0; i < ordered.size(); ++i) {
        PortRow row;
        row.info = ordered.at(i);
        // Windows lists "\\.\COM5" as the device; its users know "COM5".
        row.name = platform == PortPlatform::Windows || row.info.systemLocation.isEmpty() ? row.info.portName
                                                                                          : row.info.systemLocation;
        // Counted from 1, so the third device is COM3. On Windows comName stays empty, and the
        // text and JSON then leave it out.
        if (platform != PortPlatform::Windows)
            row.comName = QStringLiteral("COM%1").arg(i + 1);
        // The location may itself be a symbolic link, so link targets are compared with the
        // resolved path as well. canonicalFilePath is empty when the path does not exist; the
        // check below keeps that from matching a link with an empty target.
        const QString device = QFileInfo(row.info.systemLocation).canonicalFilePath();
        for (const SerialLink &l : links) {
            if (l.target == row.info.systemLocation || (!device.isEmpty() && l.target == device))
                row.links.append(l.link);
        }
        rows.append(row);
    }
    return rows;
}

QStringList portLines(const QList<PortRow> &rows)
{
    QStringList lines;
    for (const PortRow &r : rows) {
        QString first = r.name;
        if (!r.comName.isEmpty())
            first += QStringLiteral("  (%1)").arg(r.comName);
        lines.append(first);
        QStringList facts{QStringLiteral("描述：") + orDash(r.info.description),
                          QStringLiteral("制造商：") + orDash(r.info.manufacturer),
                          QStringLiteral("USB：") + orDash(usbIdText(r.info)),
                          QStringLiteral("序列号：") + orDash(r.info.serialNumber)};
        lines.append(QStringLiteral("    ") + facts.join(QStringLiteral("  ")));
        for (const QString &link : r.links)
            lines.append(QStringLiteral("    ") + link);
    }
    return lines;
}

QJsonObject portJson(const PortRow &r)
{
    // Missing texts stay empty here; the dash is for the text listing only.
    QJsonObject o{{QStringLiteral("name"), r.info.portName},
                  {QStringLiteral("device"), r.info.systemLocation},
                  {QStringLiteral("description"), r.info.description},
                  {QStringLiteral("manufacturer"), r.info.manufacturer},
                  {QStringLiteral("serial_number"), r.info.serialNumber},
                  {QStringLiteral("usb"), r.usb()},
                  {QStringLiteral("usb_id"), usbIdText(r.info)},
                  {QStringLiteral("by_id"), QJsonArray::fromStringList(r.links)}};
    // Tests whether an ID is present, not its value: an ID of 0 is written as "0000", an unknown
    // one has no key.
    if (r.info.vendorId)
        o.insert(QStringLiteral("vendor_id"), hex4(*r.info.vendorId));
    if (r.info.productId)
        o.insert(QStringLiteral("product_id"), hex4(*r.info.productId));
    if (!r.comName.isEmpty())
        o.insert(QStringLiteral("com_name"), r.comName);
    return o;
}

// Sets either error or port, never both. A port that is not USB is not chosen even when it is the
// only one.
AdapterChoice onlyUsbAdapter(const QList<PortRow> &rows)
{
    QList<PortRow> usb;
    for (const PortRow &r : rows) {
        if (r.usb())
            usb.append(r);
    }
    AdapterChoice c;
    if (usb.isEmpty()) {
        c.error = QStringLiteral("没有找到USB串口设备，请用 --port 指定端口（yunfanrf-cli ports 列出串口设备）");
        return c;
    }
    if (usb.size() > 1) {
        QStringList names;
        for (const PortRow &r : usb)
            names.append(r.name);
        // The names go in last, so a percent sign in one cannot be taken for a marker by a later
        // arg call.
        c.error = QStringLiteral("有%1个USB串口设备（%2），请用 --port 选择一个")
                      .arg(usb.size())
                      .arg(names.join(QStringLiteral("、")));
        return c;
    }
    const PortRow &r = usb.first();
    // The stable name stays the same when the adapter moves to another USB socket.
    c.port = r.links.isEmpty() ? r.name : r.links.first();
    const QString label = adapterLabel(r.info);
    c.note = QStringLiteral("未指定 --port，使用唯一的USB串口设备%1").arg(r.name)
        + (label.isEmpty() ? QString() : QStringLiteral("（%1）").arg(label));
    return c;
}

AdapterChoice chooseAdapter()
{
    return onlyUsbAdapter(systemPortRows());
}

int runPorts(const CliOptions &o, CliOutput &out)
{
    const QList<PortRow> rows = systemPortRows();
    QJsonArray list;
    for (const PortRow &r : rows)
        list.append(portJson(r));
    // Finding no device is still a success: the JSON then carries an empty list and the exit code
    // stays ExitDone.
    if (rows.isEmpty())
        out.line(QStringLiteral("没有找到串口设备"));
    for (const QString &line : portLines(rows))
        out.line(line);
    out.json(QJsonObject{{QStringLiteral("command"), o.command},
                         {QStringLiteral("ports"), list},
                         {QStringLiteral("result"), QStringLiteral("ok")},
                         {QStringLiteral("exit_code"), ExitDone}});
    return ExitDone;
}
