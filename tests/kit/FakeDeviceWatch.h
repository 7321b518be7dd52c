#pragma once
#include "serial/DeviceWatch.h"

// The machine's serial devices as a test sets them; plugging and pulling emit the
// watch's news at once.
class FakeDeviceWatch : public SerialDeviceWatch {
public:
    QList<SerialDeviceInfo> list;
    int listings = 0;

    QList<SerialDeviceInfo> devices() override
    {
        ++listings;
        return list;
    }

    void plug(const SerialDeviceInfo &d)
    {
        list.append(d);
        emit deviceAdded(d.systemLocation);
    }

    void pull(const QString &systemLocation)
    {
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (list.at(i).systemLocation == systemLocation) {
                list.removeAt(i);
                break;
            }
        }
        emit deviceRemoved(systemLocation);
    }
};

// A USB adapter as Linux lists it.
inline SerialDeviceInfo usbAdapter(const QString &name, quint16 vid = 0x1a86, quint16 pid = 0x7523,
                                   const QString &serial = QString())
{
    SerialDeviceInfo d;
    d.portName = name;
    d.systemLocation = QStringLiteral("/dev/") + name;
    d.description = QStringLiteral("USB Serial");
    d.manufacturer = QStringLiteral("1a86");
    d.vendorId = vid;
    d.productId = pid;
    d.serialNumber = serial;
    return d;
}
