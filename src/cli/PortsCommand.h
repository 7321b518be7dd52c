#pragma once
#include "platform/SerialPlatform.h"
#include "serial/PortNames.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

class CliOutput;
struct CliOptions;

// "yunfanrf-cli ports": the machine's serial devices in the order COMn counts them,
// each with its description, maker, USB vendor:product, serial number and its stable
// names (/dev/serial/by-id/ on Linux; on Windows the description is the friendly name).
struct PortRow {
    QString name;    // the name users know and give --port: "/dev/ttyUSB0", on Windows "COM5"
    QString comName; // "COM1": the name the tool's discovery gives it (Linux, macOS)
    SerialDeviceInfo info;
    QStringList links; // the stable names that lead to the device
    bool usb() const { return info.vendorId.has_value(); }
};
QList<PortRow> portRows(const QList<SerialDeviceInfo> &devices, const QList<SerialLink> &links, PortPlatform platform);
// Two lines per device: the device with its COM name, then what is known of it.
QStringList portLines(const QList<PortRow> &rows);
QJsonObject portJson(const PortRow &row);

// The port to take when --port is left out: the one USB adapter, by its stable name
// where it has one. error says why there is none to take (no USB adapter, several).
struct AdapterChoice {
    QString port;
    QString note; // what was taken, for the person at the terminal
    QString error;
};
AdapterChoice onlyUsbAdapter(const QList<PortRow> &rows);

int runPorts(const CliOptions &o, CliOutput &out);
// The choice on this machine's devices.
AdapterChoice chooseAdapter();
