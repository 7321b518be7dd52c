#pragma once
#include "kit/SimComPort.h"
#include "protocol/HexCodec.h"

#include <QByteArray>
#include <optional>

// A module behind the simulated port, as a responder: it answers a query with its
// settings, a version read of its kind, and takes a setting frame (5A/5E) and
// confirms it (5B). It hears the frames only at its line speed and adapter mode,
// when those are given, as a real module garbles what comes at another speed.
struct FakeModule {
    enum class Kind { KV, QD };
    Kind kind = Kind::KV;
    QByteArray settings = QByteArray::fromHex("AA5C00000000001E00040014000000120000"); // bytes 1..18
    std::optional<quint8> onlyBaudCode;                                                // e.g. 9 (19200 bit/s)
    std::optional<FlowControl> onlyMode;                                               // fcHardware: mode B only
    bool keepSettings = false; // confirm a setting but keep the old values
    bool confirm = true;       // confirm settings at all
    bool present = true;       // a module behind the line at all
    bool echo = false;         // the line gives every frame back before any answer (RS-485, a jumper)
    int heard = 0;             // frames it answered

    static QByteArray frame(quint8 command, QByteArray s)
    {
        s[1] = char(command);
        s[17] = char(frameChecksum(s));
        return s;
    }

    void install(SimComPort &port)
    {
        port.setResponder([this, &port](const QByteArray &w) -> QByteArray {
            const QByteArray echoed = echo ? w : QByteArray();
            return present ? echoed + answer(port, w) : echoed;
        });
    }

    // The module's own answer to a frame written to the port; empty for none.
    QByteArray answer(SimComPort &port, const QByteArray &w)
    {
        if (onlyBaudCode && port.BaudRate() != *onlyBaudCode)
            return {};
        if (onlyMode && port.flowControl() != *onlyMode)
            return {};
        if (w.size() != 18 || quint8(w.at(0)) != 0xAA)
            return {};
        const quint8 command = quint8(w.at(1));
        ++heard;
        if (command == 0x5C)
            return frame(0x5C, settings);
        if (command == 0x59 && kind == Kind::KV)
            return QByteArrayLiteral("V1.0\r\n");
        if (command == 0x5D && kind == Kind::QD)
            return QByteArray::fromHex("010203");
        if ((command == 0x5A || command == 0x5E) && frameChecksum(w) == quint8(w.at(17))) {
            if (!keepSettings)
                settings = w;
            return confirm ? frame(0x5B, w) : QByteArray();
        }
        --heard;
        return {};
    }
};
