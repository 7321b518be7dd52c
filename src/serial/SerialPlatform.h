#pragma once
#include <QtGlobal>

#include <memory>

// Platform calls of the serial layer that Qt Serial Port does not offer. Only this
// header's implementation file touches the operating system.

// The driver's interrupt counters of a serial line.
struct LineCounterValues {
    quint32 ring = 0;
    quint32 frame = 0;
    quint32 overrun = 0;
    quint32 parity = 0;
    quint32 brk = 0;
};

// Reads the counters of an open port. On Linux this is TIOCGICOUNT; a driver that
// keeps no counters (pseudo-terminals) answers Unsupported, and the caller then
// stops asking. Elsewhere every read answers Unsupported: ring and line errors are
// not reported there.
class LineCounters {
public:
    enum class Result { Ok, Unsupported, Failed };
    virtual ~LineCounters() = default;
    virtual Result read(qintptr handle, LineCounterValues &out) = 0;
};

std::unique_ptr<LineCounters> createSystemLineCounters();

// Bytes still waiting in the driver's output queue of an open port, or -1 when the
// platform cannot tell (then a write counts as done once the driver has the bytes).
qint64 driverOutputQueueBytes(qintptr handle);

// True when the device behind an open port has hung up (adapter pulled out, other
// side of a pseudo-terminal closed). Always false where this cannot be asked.
bool deviceHungUp(qintptr handle);

// Error numbers used where the system gives none.
int errorNumberTimedOut();   // a write that did not complete in time
int errorNumberNoDevice();   // nothing stands behind the name
int errorNumberBusy();       // the port is held by another program
int errorNumberIo();         // any other failure
