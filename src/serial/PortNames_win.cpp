/*
 * Copies the platform layer's port list into SerialDeviceInfo records, in the order received.
 */
#include "serial/PortNames.h"

#include "platform/SerialPlatform.h"

QList<SerialDeviceInfo> listSystemSerialDevices()
{
    QList<SerialDeviceInfo> list;
    const QList<ListedSerialPort> ports = listedSerialPorts();
    for (const ListedSerialPort &p : ports) {
        SerialDeviceInfo d;
        d.portName = p.portName;
        // COM3 becomes \\.\COM3; findDevice matches Windows ports by portName, not by this form.
        d.systemLocation = QStringLiteral("\\\\.\\") + p.portName;
        d.description = p.description;
        d.manufacturer = p.manufacturer;
        d.vendorId = p.vendorId;
        d.productId = p.productId;
        d.serialNumber = p.serialNumber;
        list.append(d);
    }
    return list;
}
