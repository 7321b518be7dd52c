#pragma once
#include <QDateTime>
#include <QString>

struct Pub;
class ComPort;
class ModulePanel;
class ModuleSession;

// Handlers of the serial component's events: received bytes are handed to the module
// session's accumulator; ring and line errors are noted in the traffic list.
// Where a reply ends is decided by the response tick, not here.
class ReceivePath {
public:
    ReceivePath(Pub &pub, ComPort &port, ModuleSession &session, ModulePanel &panel);

    // OnRxChar: counts the bytes, then reads up to count of them and hands them to the
    // session (each becomes "XX " in pub_RecBuffer); with logging on, one text per byte reported, exactly as
    // count reads of one byte would give. A failing read propagates.
    void cmPort1RxChar(int count);
    // OnRing: the traffic line "Ring".
    void cmPort1Ring();
    // OnError: the traffic line "Error:" with the local date and time; the error set
    // is not shown.
    void cmPort1Error(int errors);
    // OnAfterClose: nothing to do.
    void cmPort1AfterClose() {}

private:
    Pub &m_pub;
    ComPort &m_port;
    ModuleSession &m_session;
    ModulePanel &m_panel;
};

// "Error:" followed by the date in the platform's short form, a blank and the time
// in its long form (without a time-zone name).
QString lineErrorLine(const QDateTime &when);
