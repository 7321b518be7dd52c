/*
 * Turns the raw facts of a failed open into a kind, a lock holder and the Chinese texts shown to
 * the user. The result of parseLockFile goes into judgeLockFile, whose LockHolder has its place in
 * OpenFailure beside the kind from classifyOpenError; the text functions branch on these two
 * values. Questions about running processes go through the callbacks passed in, and no state is
 * kept between calls. The advice functions take a list of failures, skip the kinds that do not
 * concern them and name a repeated device or holder once.
 */
#include "serial/OpenFailure.h"

#include <QStringList>

#include <cerrno>
#include <cstring>

namespace {

// Windows error numbers met when opening a COM port.
constexpr int kWinFileNotFound = 2;
constexpr int kWinPathNotFound = 3;
constexpr int kWinAccessDenied = 5;
constexpr int kWinSharingViolation = 32;
constexpr int kWinDevNotExist = 55;
constexpr int kWinBusy = 170;
// What a removed USB adapter (or a COM name whose device has gone) answers.
constexpr int kWinInvalidFunction = 1; // the name leads to something that is no line
constexpr int kWinNotReady = 21;
constexpr int kWinBadCommand = 22;
constexpr int kWinGenFailure = 31;
constexpr int kWinNoSuchDevice = 433;
constexpr int kWinDeviceNotConnected = 1167;
constexpr int kWinDeviceRemoved = 1617;

// Signs are refused along with letters, so "-5" is no process id. The empty case needs its own
// test, since the loop alone would accept it.
bool allDigits(const QByteArray &s)
{
    if (s.isEmpty())
        return false;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

QString pidText(qint64 pid)
{
    return QString::number(pid);
}

} // namespace

// Needs only the type and size, so a file can be judged before it is read. The size counts for
// regular files alone: 4096 bytes still pass, 4097 are TooBig.
LockFileAnomaly lockFileAnomaly(FileEntryType type, qint64 size)
{
    switch (type) {
    case FileEntryType::Missing:
        return LockFileAnomaly::None;
    case FileEntryType::Regular:
        return size > kLockFileMaxBytes ? LockFileAnomaly::TooBig : LockFileAnomaly::None;
    default:
        return LockFileAnomaly::NotRegular;
    }
}

LockFileContent parseLockFile(const QByteArray &bytes)
{
    LockFileContent c;
    // The binary form. Text never holds a zero byte, and a process id as four bytes
    // always does: ids stay far below 2^24.
    if (bytes.size() == 4 && bytes.contains('\0')) {
        qint32 pid = 0;
        // Copying the bytes keeps the machine's own byte order and needs no alignment: D2 04 00 00
        // on a little-endian machine gives 1234. Zero or a negative number becomes Garbage with
        // pid 0.
        std::memcpy(&pid, bytes.constData(), sizeof pid);
        c.form = pid > 0 ? LockFileContent::Form::Pid : LockFileContent::Form::Garbage;
        c.pid = pid > 0 ? pid : 0;
        return c;
    }
    // A file without bytes or with blanks alone keeps Form::Empty; judgeLockFile treats that as
    // Invalid, just like Garbage.
    if (bytes.trimmed().isEmpty())
        return c;
    // Set ahead of the checks, so the early returns below already carry the right form.
    c.form = LockFileContent::Form::Garbage;
    const QList<QByteArray> lines = bytes.split('\n');
    // simplified() strips the padding and merges runs of blanks: "      1234\n" leaves the one
    // field "1234", while "1234 minicom user" leaves three, the second being the name.
    const QList<QByteArray> first = lines.first().simplified().split(' ');
    const QByteArray pid = first.first();
    // A process id has at most 18 digits here, so it always fits.
    if (!allDigits(pid) || pid.size() > 18)
        return c;
    c.pid = pid.toLongLong();
    // Only zero can be caught here, because allDigits has ruled out a sign.
    if (c.pid <= 0)
        return c;
    c.form = LockFileContent::Form::Pid;
    // A name on the first line wins over one on the second. "1234\nminicom\nhost\n" has a single
    // field on its first line, so the name comes from lines.at(1); for "1234\n" that line is empty
    // and so is program.
    if (first.size() > 1)
        c.program = QString::fromUtf8(first.at(1));
    else if (lines.size() > 1)
        c.program = QString::fromUtf8(lines.at(1).trimmed());
    return c;
}

LockHolder judgeLockFile(const LockFileContent &content, const std::function<bool(qint64)> &isRunning,
                         const std::function<QString(qint64)> &processName)
{
    LockHolder h;
    // Tested first, so isRunning is asked only about an id that was really parsed, which is above
    // zero.
    if (content.form != LockFileContent::Form::Pid) {
        h.state = LockHolder::State::Invalid;
        return h;
    }
    h.pid = content.pid;
    h.program = content.program;
    // A stale result still carries the id and the file's program name; openFailureReason shows
    // that id to the user.
    if (!isRunning(content.pid)) {
        h.state = LockHolder::State::Stale;
        return h;
    }
    // A process with that number runs: the lock is held. Its name is no test of that (a
    // name in the file may be anything, the system's may be cut short), so a live
    // holder is never taken for a stale lock whose file the user is told to remove.
    h.state = LockHolder::State::Held;
    // The file's name, or the system's where the file gives none.
    if (h.program.isEmpty())
        h.program = processName(content.pid);
    return h;
}

// A refusing lock file outranks the error number. The numbers are read per platform because they
// clash: 5 means access denied on Windows but EIO on Linux. The Windows branch has no
// PermissionDenied result, as access denied counts there as HeldByOther.
OpenFailureKind classifyOpenError(int errorNumber, bool lockFileRefused, PortPlatform platform)
{
    if (lockFileRefused)
        return OpenFailureKind::HeldByOther;
    if (platform == PortPlatform::Windows) {
        switch (errorNumber) {
        case kWinFileNotFound:
        case kWinPathNotFound:
        case kWinDevNotExist:
        case kWinInvalidFunction:
        case kWinNotReady:
        case kWinBadCommand:
        case kWinGenFailure:
        case kWinNoSuchDevice:
        case kWinDeviceNotConnected:
        case kWinDeviceRemoved:
            return OpenFailureKind::NotFound;
        case kWinAccessDenied: // what Windows answers for a port that is in use
        case kWinSharingViolation:
            return OpenFailureKind::HeldByOther;
        case kWinBusy:
            return OpenFailureKind::Busy;
        default:
            return OpenFailureKind::Other;
        }
    }
    switch (errorNumber) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return OpenFailureKind::NotFound;
    case EACCES:
    case EPERM:
        return OpenFailureKind::PermissionDenied;
    case EBUSY: // another program opened the line for exclusive use
        return OpenFailureKind::HeldByOther;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Two equal case labels do not compile, so this one exists only where the two numbers differ.
    case EWOULDBLOCK:
#endif
        return OpenFailureKind::Busy;
    default:
        return OpenFailureKind::Other;
    }
}

QString openFailureReason(const OpenFailure &f)
{
    switch (f.kind) {
    case OpenFailureKind::None:
        return QString();
    case OpenFailureKind::NotFound:
        return QStringLiteral("设备不存在");
    case OpenFailureKind::PermissionDenied:
        return QStringLiteral("权限不足");
    case OpenFailureKind::HeldByOther:
        switch (f.holder.state) {
        case LockHolder::State::Held:
            if (f.holder.program.isEmpty())
                return QStringLiteral("被其他程序占用：进程号") + pidText(f.holder.pid);
            return QStringLiteral("被其他程序占用：") + f.holder.program + QStringLiteral("，进程号")
                + pidText(f.holder.pid);
        case LockHolder::State::Stale:
            return QStringLiteral("锁文件已失效：进程") + pidText(f.holder.pid) + QStringLiteral("已不存在");
        case LockHolder::State::Invalid:
            return QStringLiteral("锁文件已失效：内容无法识别");
        case LockHolder::State::Unreadable:
            return QStringLiteral("锁文件无法读取：") + f.lockFile;
        case LockHolder::State::NotRegular:
            return QStringLiteral("锁文件异常：") + f.lockFile + QStringLiteral("不是普通文件");
        case LockHolder::State::TooBig:
            return QStringLiteral("锁文件异常：") + f.lockFile + QStringLiteral("过大");
        // With no lock file to quote, the general text after the inner switch is used.
        case LockHolder::State::Unknown:
            break;
        }
        return QStringLiteral("被其他程序占用");
    case OpenFailureKind::Busy:
        return QStringLiteral("设备忙");
    case OpenFailureKind::Other:
        if (f.systemText.isEmpty())
            return QStringLiteral("打开失败，错误号") + QString::number(f.errorNumber);
        return QStringLiteral("打开失败：") + f.systemText;
    }
    // Reached only by a value outside the enumeration, since the cases above all return.
    return QString();
}

// Collects lines and joins them at the end: the failure with its reason, the device, then what to
// do. For COM1 on /dev/ttyUSB0, held by minicom with id 1234 through a lock file, that makes four
// lines, starting with "COM1无法打开：被其他程序占用：minicom，进程号1234".
QString openFailureHint(const QString &name, const OpenFailure &f)
{
    QStringList lines;
    lines << name + QStringLiteral("无法打开：") + openFailureReason(f);
    // Shown only when it adds something: a port already named by its device path would repeat
    // itself.
    if (!f.device.isEmpty() && f.device != name)
        lines << QStringLiteral("设备：") + f.device;
    switch (f.kind) {
    case OpenFailureKind::None:
        break;
    case OpenFailureKind::NotFound:
        lines << (f.device.isEmpty()
                      ? QStringLiteral("本机没有与此名称对应的串口设备，请检查USB转串口模块是否插好")
                      : QStringLiteral("请检查USB转串口模块是否插好，或用右键菜单【选择串口…】选择其他设备"));
        break;
    case OpenFailureKind::PermissionDenied:
        // Tested before the group name: a user who is already a member needs a new login, not the
        // usermod command.
        if (f.groupNotActive)
            lines << QStringLiteral("当前用户已在用户组 %1 中，注销并重新登录后生效").arg(f.group);
        else if (!f.group.isEmpty())
            lines << QStringLiteral("设备属于用户组 %1：执行 sudo usermod -aG %1 $USER 后注销并重新登录").arg(f.group);
        else
            lines << QStringLiteral("请用 ls -l %1 查看设备的用户组，把当前用户加入该组后重新登录").arg(f.device);
        break;
    case OpenFailureKind::HeldByOther:
        switch (f.holder.state) {
        case LockHolder::State::Held:
            lines << QStringLiteral("请先关闭该程序（或在其中断开此端口），再点击【打开端口】");
            break;
        case LockHolder::State::Stale:
        case LockHolder::State::Invalid:
            lines << QStringLiteral("锁文件 %1 是残留的，删除后重试：sudo rm %1").arg(f.lockFile);
            break;
        case LockHolder::State::Unreadable:
            lines
                << QStringLiteral("无法判断是否有程序占用此端口：请用 ls -l %1 查看锁文件的属主和权限").arg(f.lockFile);
            break;
        case LockHolder::State::NotRegular:
        case LockHolder::State::TooBig:
            // Not left by a serial program: whoever put it there has to answer for it.
            lines << QStringLiteral("这不是串口程序留下的锁文件，请系统管理员查明并处理，再点击【打开端口】");
            break;
        case LockHolder::State::Unknown:
            lines << QStringLiteral("另一个程序正在使用此设备，请先关闭它，再点击【打开端口】");
            break;
        }
        // The other lock-file states already name the path, in the reason on the first line or in
        // the advice, so only a live holder needs this extra line.
        if (f.holder.state == LockHolder::State::Held && !f.lockFile.isEmpty())
            lines << QStringLiteral("锁文件：") + f.lockFile;
        break;
    case OpenFailureKind::Busy:
        lines << QStringLiteral("设备正忙，请稍后再点击【打开端口】");
        break;
    case OpenFailureKind::Other:
        lines << QStringLiteral("系统信息：%1（错误号 %2）").arg(f.systemText).arg(f.errorNumber);
        break;
    }
    return lines.join(QLatin1Char('\n'));
}

QString permissionAdvice(const QList<OpenFailure> &failures)
{
    QStringList devices;
    QString group;
    bool notActive = false;
    for (const OpenFailure &f : failures) {
        if (f.kind != OpenFailureKind::PermissionDenied)
            continue;
        if (!f.device.isEmpty() && !devices.contains(f.device))
            devices << f.device;
        // The first refused device that names a group supplies both the group and its login flag,
        // so the two belong together. Devices are still collected from the later failures.
        if (group.isEmpty() && !f.group.isEmpty()) {
            group = f.group;
            notActive = f.groupNotActive;
        }
    }
    QString text = QStringLiteral("没有权限打开串口设备 %1。\n\n").arg(devices.join(QStringLiteral("、")));
    // Membership exists already, so the text ends here without the command that would add the user
    // again.
    if (notActive) {
        text += QStringLiteral("当前用户已加入用户组 %1，但本次登录还没有生效。请注销并重新登录（或重启电脑），"
                               "再点击【打开端口】。")
                    .arg(group);
        return text;
    }
    // Without a known group the user is told to look it up on the first device. value(0) gives an
    // empty string for an empty list, where at(0) would be out of range.
    if (group.isEmpty()) {
        text += QStringLiteral("请用 ls -l %1 查看设备所属的用户组（通常是 dialout），把当前用户加入该组：\n\n"
                               "    sudo usermod -aG 组名 $USER\n\n")
                    .arg(devices.value(0));
    } else {
        text += QStringLiteral("该设备属于用户组 %1，当前用户不在这个组中。请在终端中执行：\n\n"
                               "    sudo usermod -aG %1 $USER\n\n")
                    .arg(group);
    }
    text += QStringLiteral("然后注销并重新登录（或重启电脑），新的用户组才会生效，再点击【打开端口】。");
    return text;
}

// Unknown counts as held: it is the state without a lock file, as when the system itself reports
// exclusive use. Stale, Invalid, Unreadable, NotRegular and TooBig do not count, so the held texts
// never ask the user to close a program on their account.
bool heldByOtherProgram(const OpenFailure &f)
{
    return f.kind == OpenFailureKind::HeldByOther
        && (f.holder.state == LockHolder::State::Held || f.holder.state == LockHolder::State::Unknown);
}

namespace {

// "minicom（进程号1234）", "进程1234" for a process without a known name, or empty.
QString holderText(const LockHolder &h)
{
    // Both callers filter with heldByOtherProgram first, so an empty result tells them that the
    // port is held but its holder is not known.
    if (h.state != LockHolder::State::Held)
        return QString();
    if (h.program.isEmpty())
        return QStringLiteral("进程") + pidText(h.pid);
    return h.program + QStringLiteral("（进程号") + pidText(h.pid) + QStringLiteral("）");
}

} // namespace

// Names a holder once even if it holds several ports, and notes apart whether some holder is
// unknown. With minicom (1234) on one port and an unknown program on another, the result is
// "关闭minicom（进程号1234）以及其他正在使用串口的程序后重新【打开端口】".
QString heldAction(const QList<OpenFailure> &failures)
{
    QStringList holders;
    bool unknown = false;
    for (const OpenFailure &f : failures) {
        if (!heldByOtherProgram(f))
            continue;
        const QString who = holderText(f.holder);
        if (who.isEmpty())
            unknown = true;
        else if (!holders.contains(who))
            holders << who;
    }
    if (holders.isEmpty() && !unknown)
        return QString();
    if (holders.isEmpty())
        return QStringLiteral("关闭正在使用它的程序（例如其他串口终端）后重新【打开端口】");
    return QStringLiteral("关闭") + holders.join(QStringLiteral("、"))
        + (unknown ? QStringLiteral("以及其他正在使用串口的程序") : QString()) + QStringLiteral("后重新【打开端口】");
}

QString heldAdvice(const QList<OpenFailure> &failures)
{
    QStringList lines;
    for (const OpenFailure &f : failures) {
        if (!heldByOtherProgram(f))
            continue;
        const QString who = holderText(f.holder);
        // The two-argument arg() fills both places in one pass, so a "%1" or "%2" inside a device
        // or program name is left as it is.
        lines << (who.isEmpty() ? QStringLiteral("串口设备 %1 被其他程序占用。").arg(f.device)
                                : QStringLiteral("串口设备 %1 被其他程序占用：%2。").arg(f.device, who));
    }
    if (lines.isEmpty())
        return QString();
    lines.removeDuplicates();
    // heldAction uses the same filter, so it is not empty once there is a line here. It returns
    // its sentence without a full stop, which is added here.
    return lines.join(QLatin1Char('\n')) + QStringLiteral("\n\n") + heldAction(failures) + QStringLiteral("。");
}
