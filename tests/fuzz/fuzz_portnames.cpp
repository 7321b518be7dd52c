// Port-name resolution on any name and any list of devices, for each platform: it
// never fails, does not depend on the order of the platform's list, and a COMn name
// stands for the n-th device in the program's order.
#include "FuzzInput.h"
#include "serial/PortNames.h"

#include <algorithm>

namespace {

// Cuts the text into pieces at '|' (at most limit pieces).
QStringList pieces(const QString &text, int limit)
{
    QStringList out = text.split(QLatin1Char('|'));
    if (out.size() > limit)
        out.erase(out.begin() + limit, out.end());
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const FuzzInput in(data, size);
    const QStringList parts = pieces(in.text, 25);
    const QString name = parts.value(0);

    // Every further piece is a device: "port;location;v" (v: any vendor id, or none).
    QList<SerialDeviceInfo> devices;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QStringList f = parts.at(i).split(QLatin1Char(';'));
        SerialDeviceInfo d;
        d.portName = f.value(0);
        d.systemLocation = f.value(1);
        d.description = f.value(2);
        if (f.size() > 3)
            d.vendorId = quint16(f.at(3).size());
        if (f.size() > 4)
            d.productId = quint16(qHash(f.at(4)));
        devices.append(d);
    }
    QList<SerialDeviceInfo> reversed = devices;
    std::reverse(reversed.begin(), reversed.end());

    for (const PortPlatform platform : {PortPlatform::Linux, PortPlatform::MacOS, PortPlatform::Windows}) {
        const QList<SerialDeviceInfo> ordered = orderedSerialDevices(devices, platform);
        FUZZ_CHECK(ordered.size() <= devices.size());
        const PortTarget t = resolvePortName(name, devices, platform);
        const PortTarget r = resolvePortName(name, reversed, platform);
        FUZZ_CHECK(t.device == r.device && t.comIndex == r.comIndex);
        if (name.isEmpty())
            FUZZ_CHECK(t.device.isEmpty());
        else if (platform == PortPlatform::Windows)
            FUZZ_CHECK(t.device == name);
        else if (t.comIndex == 0)
            FUZZ_CHECK(t.device == name || t.device == QStringLiteral("/dev/") + name);
        else if (t.comIndex <= quint64(ordered.size()))
            FUZZ_CHECK(t.device == ordered.at(qsizetype(t.comIndex - 1)).systemLocation);
        else
            FUZZ_CHECK(t.device.isEmpty());

        const QString open = serialOpenName(t.device, platform);
        FUZZ_CHECK(serialOpenName(open, platform) == open);
        FUZZ_CHECK(!portToolTip(name, devices, platform).isEmpty());
    }
    return 0;
}
