#include "session/ReceivePath.h"

#include "core/DiagLog.h"
#include "core/Pub.h"
#include "serial/ComPort.h"
#include "session/ModuleSession.h"
#include "session/Panels.h"

#include <QLocale>

namespace {

// The longest accumulator a per-byte log text carries in full: 64 bytes, more than
// any reply. A longer one is shown by its last 64 bytes after "…", so that the log
// grows with the bytes received and not with their square.
constexpr qsizetype kLogEchoChars = 3 * 64;

} // namespace

ReceivePath::ReceivePath(Pub &pub, ComPort &port, ModuleSession &session, ModulePanel &panel)
    : m_pub(pub), m_port(port), m_session(session), m_panel(panel)
{
}

void ReceivePath::cmPort1RxChar(int count)
{
    if (count <= 0)
        return;
    // The count is added before reading, so it counts the bytes reported. It wraps
    // instead of overflowing after 2^31 bytes.
    m_pub.pub_RecCount = qint32(quint32(m_pub.pub_RecCount) + quint32(count));
    WriteLog(m_pub, QStringLiteral("接收到数据量达到：(%1)个").arg(m_pub.pub_RecCount));
    // One read of up to count bytes gives exactly what count reads of one byte would:
    // the bytes queued now, in order, and nothing for the reads that find none. Bytes
    // that arrive while the handler runs wait for the next event either way.
    const QByteArray bytes = m_port.ReadStr(count);
    const qsizetype base = m_pub.pub_RecBuffer.size();
    const QString &accumulated = m_session.addReceived(bytes);
    if (m_pub.pub_Debug) {
        // One text per byte reported, as if each had been read on its own: its group
        // (empty for a read that found nothing) and the accumulator as it stood then.
        const QStringView acc(accumulated);
        for (qsizetype i = 0; i < count; ++i) {
            const bool got = i < bytes.size();
            const qsizetype end = base + 3 * (got ? i + 1 : bytes.size());
            const QStringView h = got ? acc.mid(base + 3 * i, 3) : QStringView();
            if (end <= kLogEchoChars)
                WriteLog(m_pub, {u"    收到", h, u",形成接收命令行:", acc.left(end)});
            else
                WriteLog(m_pub, {u"    收到", h, u",形成接收命令行:…", acc.mid(end - kLogEchoChars, kLogEchoChars)});
        }
    }
    m_panel.setRecCountPanel(QString::number(m_pub.pub_RecCount));
    // A line that sends faster than the list (or the log's file) takes it waits in
    // the queues instead of filling memory; the tick releases it.
    if (receiveBacklogged(m_pub))
        m_port.holdInput(true);
}

void ReceivePath::cmPort1Ring()
{
    m_panel.addTrafficLine(QStringLiteral("Ring"));
}

void ReceivePath::cmPort1Error(int errors)
{
    Q_UNUSED(errors);
    m_panel.addTrafficLine(lineErrorLine(QDateTime::currentDateTime()));
}

namespace {

// A date-time format without its time-zone fields ("t" outside quoted literals).
QString withoutTimeZone(const QString &format)
{
    QString out;
    bool quoted = false;
    for (const QChar c : format) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('t'))
            continue;
        out += c;
    }
    return out.trimmed();
}

} // namespace

QString lineErrorLine(const QDateTime &when)
{
    // Qt's long time form may carry the time-zone name; desktop platforms show the
    // long time without it.
    const QLocale locale = QLocale::system();
    return QStringLiteral("Error:") + locale.toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ')
        + locale.toString(when.time(), withoutTimeZone(locale.timeFormat(QLocale::LongFormat)));
}
