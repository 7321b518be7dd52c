// The live road of received bytes: the receive path fed in chunks, with ticks of a
// fake clock between them, button operations, rings and line errors in between.
// Whatever arrives, every received byte appears once, in order, in the reply lines
// of the traffic list, and the count of received bytes is exact.
#include "FuzzInput.h"
#include "core/AppError.h"
#include "kit/FakeClock.h"
#include "kit/FakeModulePanel.h"
#include "kit/SimComPort.h"
#include "protocol/HexCodec.h"
#include "session/ModuleSession.h"
#include "session/ReceivePath.h"

namespace {

// Runs one step of the program; an error ends that handler only, as the window's
// guard does.
template <typename F> void guarded(F &&f)
{
    try {
        f();
    } catch (const AppError &) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    Pub pub = pubWithTables();
    static const QString types[] = {ModeType::QD_47A, ModeType::KVL, ModeType::KV};
    pub.pub_ModeType = types[data[0] % 3];
    pub.pub_Debug = (data[0] & 0x10) != 0;

    SimComPort port;
    port.setAvailablePorts({QStringLiteral("COM3")});
    port.setPort(QStringLiteral("COM3"));
    port.Open();
    FakeClock clock(quint32(0xFFFFF000u) + (data[0] & 0x0F) * 1000u); // near the wrap
    FakeModulePanel panel;
    ModuleSession session(pub, port, clock, panel);
    ReceivePath rx(pub, port, session, panel);
    QObject::connect(&port, &ComPort::OnRxChar, &port, [&](int n) { rx.cmPort1RxChar(n); });
    QObject::connect(&port, &ComPort::OnRing, &port, [&] { rx.cmPort1Ring(); });
    QObject::connect(&port, &ComPort::OnError, &port, [&](int e) { rx.cmPort1Error(e); });
    panel.onAutoChanged = [&](bool on) { session.chk_AutoClick(on); };

    QByteArray received;
    size_t at = 1;
    auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    while (at < size) {
        const uint8_t op = next();
        switch (op % 8) {
        case 0:
        case 1:
        case 2: { // a chunk of bytes from the line
            const size_t n = qMin<size_t>(size - at, size_t(op / 8) + 1);
            const QByteArray chunk(reinterpret_cast<const char *>(data + at), qsizetype(n));
            at += n;
            port.inject(chunk);
            received += chunk;
            break;
        }
        case 3:
        case 4: // a tick after 0 to 1020 ms
            clock.advance(quint32(next()) * 4);
            guarded([&] { session.M1Timer(); });
            break;
        case 5:
            if (op & 0x80)
                port.injectRing();
            else
                port.injectLineError(1 + (op >> 3) % 15);
            break;
        case 6:
            switch ((op >> 3) % 5) {
            case 0:
                guarded([&] { session.btn2Click(); });
                break;
            case 1:
                guarded([&] { session.btn3Click(); });
                break;
            case 2:
                guarded([&] { session.btn6Click(); });
                break;
            case 3:
                guarded([&] { session.btn_ResetClick(); });
                break;
            default:
                panel.cmd1 = BytesToHexText(
                    QByteArray(reinterpret_cast<const char *>(data + at), qsizetype(qMin<size_t>(size - at, 20))));
                guarded([&] { session.btn_SandClick(); });
                break;
            }
            break;
        default:
            panel.setAutoChecked(!panel.autoChecked());
            break;
        }
    }
    // Quiet line: the last reply is taken within two ticks.
    for (int i = 0; i < 3; ++i) {
        clock.advance(100);
        guarded([&] { session.M1Timer(); });
    }

    FUZZ_CHECK(pub.pub_RecBuffer.isEmpty());
    FUZZ_CHECK(pub.pub_RecCount == qint32(received.size()));
    QString listed;
    const QString mark = QStringLiteral("█Rec:");
    for (const QString &line : std::as_const(panel.traffic)) {
        const qsizetype m = line.indexOf(mark);
        if (m >= 0)
            listed += line.mid(m + mark.size());
    }
    FUZZ_CHECK(listed == BytesToHexText(received));
    return 0;
}
