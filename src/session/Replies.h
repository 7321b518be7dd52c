#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

struct Pub;

// Replies as the command line and the window's checks take them: which bytes of a
// piece received answer a frame, and how a read-back compares with a setting frame.

// How a reply reads as a settings frame: 18 bytes with the flag AA and a checksum that
// is the sum of bytes 1 to 17.
enum class FrameShape { Frame, BadChecksum, NotFrame };
FrameShape settingsFrameShape(const QByteArray &reply);
// What is wrong with a reply that is not a good frame; empty for a good one.
QString frameShapeProblem(const QByteArray &reply);

// The reply a command takes out of a piece of received bytes (bytes up to a pause);
// empty when the piece holds none. A piece may hold several whole frames when a late
// answer to an earlier frame runs into this one's; the last frame of the kind counts.
// A query's answer: a good settings frame with the command byte 5C.
QByteArray queryReplyIn(const QByteArray &piece);
// A line that echoes (a loopback jumper, an RS-485 adapter) gives the frame back as it
// went out: that is never the module's answer. Takes the frame sent off the front of a
// piece and says whether it was there; what follows it stays.
bool takeEcho(QByteArray *piece, const QByteArray &sent);
// What is said of such a line: "线路回显：收到的是发出的命令，没有模块应答".
QString lineEchoesText();
// What is said of a frame that cannot leave in mode B: "模式B发送受阻：CTS未连接？请改用模式A".
QString modeBBlockedText();
// A setting's confirmation: a good settings frame with the command byte 5B.
QByteArray confirmationIn(const QByteArray &piece);
// A version or restart answer: anything but whole settings frames.
QByteArray textReplyIn(const QByteArray &piece);
// What is wrong with bytes taken as a query's answer: frameShapeProblem, or for a good
// frame of another command "回复不是查询的应答（命令字节5B）"; empty for a good answer.
QString queryReplyProblem(const QByteArray &reply);

// A field of a setting frame whose read-back differs.
struct Mismatch {
    QString name;         // field name as the label shows it, or "自定义数据:"
    QString wanted;       // decoded from the setting frame
    QString got;          // decoded from the read-back
    QString text() const; // "组网ID:应为1234，回读为0000"
};

// Compares the fields a setting frame sets with a read-back query reply (both 18
// bytes): module ID and user data (not for 星KV), network ID, power, air baud, channel.
QList<Mismatch> settingMismatches(const Pub &pub, const QByteArray &sent, const QByteArray &readBack,
                                  const QString &type);
