/*
 * Copies what QSerialPortInfo reports into SerialDeviceInfo records, in Qt's order.
 */
#include "serial/PortNames.h"

#include <QSerialPortInfo>

QList<SerialDeviceInfo> listSystemSerialDevices()
{
    QList<SerialDeviceInfo> list;
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &p : ports) {
        SerialDeviceInfo d;
        d.portName = p.portName();
        d.systemLocation = p.systemLocation();
        d.description = p.description();
        d.manufacturer = p.manufacturer();
        // An absent id must stay unset rather than become 0, because orderedSerialDevices ranks a
        // device with a set vendorId among the USB adapters.
        if (p.hasVendorIdentifier())
            d.vendorId = p.vendorIdentifier();
        if (p.hasProductIdentifier())
            d.productId = p.productIdentifier();
        d.serialNumber = p.serialNumber();
        list.append(d);
    }
    return list;
}
