// Why an open failed, in words a user can act on: error numbers, lock files and the
// advice about rights.
#include "serial/OpenFailure.h"

#include <QtTest>

#include <cerrno>

// Lets these types travel through QTest::addColumn() and QFETCH, which store values as QVariant.
Q_DECLARE_METATYPE(PortPlatform)
Q_DECLARE_METATYPE(OpenFailureKind)
Q_DECLARE_METATYPE(LockHolder::State)
Q_DECLARE_METATYPE(FileEntryType)
Q_DECLARE_METATYPE(LockFileAnomaly)

namespace {

// Gives the four raw bytes of the number in the host's own order, as the binary lock form has
// them. On a little-endian machine 1337 becomes 39 05 00 00. The constructor with a length copies,
// so the result outlives the parameter, and zero bytes do not cut it short.
QByteArray binaryPid(qint32 pid)
{
    return QByteArray(reinterpret_cast<const char *>(&pid), sizeof pid);
}

} // namespace

// Checks the path from a failed open to the text shown: an error number or a lock file is turned
// into a kind and a holder, these go into an OpenFailure, and the reason, hint or advice is built
// from it. Qt Test runs each _data slot first and then the slot of the same name once per row. The
// rows share no state, and no real port, lock file or process is touched.
class tst_serial_failures : public QObject {
    Q_OBJECT
private slots:
    void reason_data();
    void reason();
    void lockFile_data();
    void lockFile();
    void lockFileAnomaly_data();
    void lockFileAnomaly();
    void hint_data();
    void hint();
    void permissionAdvice_data();
    void permissionAdvice();
};

void tst_serial_failures::reason_data()
{
    // The platform is a parameter rather than a build switch, so the Windows rows also run on
    // Linux and the other way round.
    QTest::addColumn<PortPlatform>("platform");
    QTest::addColumn<int>("errorNumber");
    QTest::addColumn<bool>("lockFile");
    QTest::addColumn<QString>("systemText");
    QTest::addColumn<OpenFailureKind>("kind");
    QTest::addColumn<QString>("reason");

    const PortPlatform lx = PortPlatform::Linux;
    QTest::newRow("missing") << lx << ENOENT << false << "" << OpenFailureKind::NotFound << "设备不存在";
    QTest::newRow("no such device") << lx << ENODEV << false << "" << OpenFailureKind::NotFound << "设备不存在";
    QTest::newRow("no such address") << lx << ENXIO << false << "" << OpenFailureKind::NotFound << "设备不存在";
    // Both numbers for refused access lead to the same kind, which is the one that later brings
    // the advice about groups.
    QTest::newRow("permission denied") << lx << EACCES << false << "" << OpenFailureKind::PermissionDenied
                                       << "权限不足";
    QTest::newRow("not permitted") << lx << EPERM << false << "" << OpenFailureKind::PermissionDenied << "权限不足";
    QTest::newRow("exclusive open") << lx << EBUSY << false << "" << OpenFailureKind::HeldByOther << "被其他程序占用";
    QTest::newRow("lock file") << lx << EBUSY << true << "" << OpenFailureKind::HeldByOther << "被其他程序占用";
    // The lock file has to be considered before the number. Otherwise EACCES would give the rights
    // kind, and the user would be told to join a group while another program holds the port.
    QTest::newRow("lock file wins over the number")
        << lx << EACCES << true << "" << OpenFailureKind::HeldByOther << "被其他程序占用";
    // EAGAIN is kept apart from EBUSY: the device is busy, but no other program is blamed.
    QTest::newRow("try again") << lx << EAGAIN << false << "" << OpenFailureKind::Busy << "设备忙";
    QTest::newRow("other, with the system's text")
        << lx << EIO << false << "Input/output error" << OpenFailureKind::Other << "打开失败：Input/output error";
    // With no system text the reason falls back to the number, so the message is never left
    // without a cause. The number is taken from ENOTTY itself and not typed in.
    QTest::newRow("other, no text") << lx << ENOTTY << false << "" << OpenFailureKind::Other
                                    << "打开失败，错误号" + QString::number(ENOTTY);

    // The same number can mean different things per platform: 5 is an occupied port here, while on
    // Linux it is EIO and ends up as Other. The numbers are plain literals, so no Windows header
    // is needed.
    const PortPlatform win = PortPlatform::Windows;
    QTest::newRow("windows file not found") << win << 2 << false << "" << OpenFailureKind::NotFound << "设备不存在";
    QTest::newRow("windows in use") << win << 5 << false << "" << OpenFailureKind::HeldByOther << "被其他程序占用";
    QTest::newRow("windows sharing") << win << 32 << false << "" << OpenFailureKind::HeldByOther << "被其他程序占用";
    QTest::newRow("windows busy") << win << 170 << false << "" << OpenFailureKind::Busy << "设备忙";
    // What a pulled-out adapter answers is a device that is not there.
    for (const int gone : {1, 21, 22, 31, 433, 1167, 1617})
        QTest::addRow("windows removed adapter, error %d", gone)
            << win << gone << false << "Incorrect function." << OpenFailureKind::NotFound << "设备不存在";
    // An unlisted number keeps the system's text in the reason. The removed-adapter rows carry a
    // text too, yet theirs is left out in favour of the plain "no such device".
    QTest::newRow("windows other") << win << 1784 << false << "The supplied user buffer is not valid."
                                   << OpenFailureKind::Other << "打开失败：The supplied user buffer is not valid.";
}

void tst_serial_failures::reason()
{
    QFETCH(PortPlatform, platform);
    QFETCH(int, errorNumber);
    QFETCH(bool, lockFile);
    QFETCH(QString, systemText);
    QFETCH(OpenFailureKind, kind);
    QFETCH(QString, reason);
    OpenFailure f;
    // The kind comes from the classifier and is then used for the wording, so both steps are
    // tested as one chain. The holder stays at its default, which is why the expected reasons name
    // no program or process id.
    f.kind = classifyOpenError(errorNumber, lockFile, platform);
    f.errorNumber = errorNumber;
    f.systemText = systemText;
    QCOMPARE(f.kind, kind);
    QCOMPARE(openFailureReason(f), reason);
}

void tst_serial_failures::lockFile_data()
{
    // Besides the file's content, a row says what the system would answer about the process, so
    // live and dead holders can be played without starting one.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("running");      // whether the process id named runs
    QTest::addColumn<QString>("runningAs"); // its name as the system has it
    QTest::addColumn<LockHolder::State>("state");
    QTest::addColumn<qint64>("pid");
    QTest::addColumn<QString>("reason");

    using S = LockHolder::State;
    // The process id is on the first line and the program on the second; the host on the third
    // does not show in the reason.
    QTest::newRow("Qt's form") << QByteArray("4321\nminicom\nhost\n") << true << "minicom" << S::Held << qint64(4321)
                               << "被其他程序占用：minicom，进程号4321";
    // The number is padded with spaces, which must be skipped. The file names no program, so the
    // name comes from the system.
    QTest::newRow("UUCP form") << QByteArray("      4321\n") << true << "screen" << S::Held << qint64(4321)
                               << "被其他程序占用：screen，进程号4321";
    // The word after the number is taken as the program, and the user name after it is ignored.
    QTest::newRow("name on the same line") << QByteArray("      4321 minicom root\n") << true << "minicom" << S::Held
                                           << qint64(4321) << "被其他程序占用：minicom，进程号4321";
    // Linux keeps only 15 characters of a process name, here "some-long-progr". The fuller name
    // from the file is the one shown.
    QTest::newRow("name cut short by the system")
        << QByteArray("77\nsome-long-program-name\n") << true << "some-long-progr" << S::Held << qint64(77)
        << "被其他程序占用：some-long-program-name，进程号77";
    // With no name from either side, the reason gives the process id alone.
    QTest::newRow("system cannot tell the name")
        << QByteArray("4321\n") << true << "" << S::Held << qint64(4321) << "被其他程序占用：进程号4321";
    // The process id is still reported for a dead holder, so the user can see which process the
    // file meant.
    QTest::newRow("stale process id") << QByteArray("4321\nminicom\n") << false << "" << S::Stale << qint64(4321)
                                      << "锁文件已失效：进程4321已不存在";
    // A live process is a live holder, whatever the names say: its lock is never
    // called stale (the user would be told to remove it).
    QTest::newRow("another name as the system has it") << QByteArray("4321\nminicom\n") << true << "bash" << S::Held
                                                       << qint64(4321) << "被其他程序占用：minicom，进程号4321";
    QTest::newRow("name with a slash, holder runs") << QByteArray("4321\n<b>y</b>\n") << true << "y" << S::Held
                                                    << qint64(4321) << "被其他程序占用：<b>y</b>，进程号4321";
    // Text without a number gives process id 0 and Invalid, even though the row would answer
    // "running" if asked.
    QTest::newRow("garbage") << QByteArray("hello world\n") << true << "init" << S::Invalid << qint64(0)
                             << "锁文件已失效：内容无法识别";
    // The binary form: the process id as four bytes in the machine's order.
    QTest::newRow("binary") << binaryPid(1337) << true << "init" << S::Held << qint64(1337)
                            << "被其他程序占用：init，进程号1337";
    QTest::newRow("binary, process gone")
        << binaryPid(1337) << false << "" << S::Stale << qint64(1337) << "锁文件已失效：进程1337已不存在";
    // Zero and negative values do not name a single process on POSIX systems, so they have to be
    // refused in the binary form as well as in the text form below.
    QTest::newRow("binary zero") << binaryPid(0) << true << "init" << S::Invalid << qint64(0)
                                 << "锁文件已失效：内容无法识别";
    QTest::newRow("binary negative") << binaryPid(-1) << true << "init" << S::Invalid << qint64(0)
                                     << "锁文件已失效：内容无法识别";
    // Exactly as long as the binary form, so length alone cannot decide. Taken as raw bytes on a
    // little-endian machine it would be process 171127345 instead of 123.
    QTest::newRow("four bytes of text") << QByteArray("123\n") << true << "cu" << S::Held << qint64(123)
                                        << "被其他程序占用：cu，进程号123";
    QTest::newRow("negative") << QByteArray("-5\n") << true << "init" << S::Invalid << qint64(0)
                              << "锁文件已失效：内容无法识别";
    QTest::newRow("zero") << QByteArray("0\n") << true << "init" << S::Invalid << qint64(0)
                          << "锁文件已失效：内容无法识别";
    // Too large for a 64-bit integer. It must count as unreadable, not wrap round or be clipped to
    // some other process id.
    QTest::newRow("too many digits") << QByteArray("99999999999999999999999\n") << true << "x" << S::Invalid
                                     << qint64(0) << "锁文件已失效：内容无法识别";
    // An empty file is judged Invalid and not Unknown, so it gets the wording for a leftover lock.
    QTest::newRow("empty") << QByteArray() << true << "init" << S::Invalid << qint64(0) << "锁文件已失效：内容无法识别";
    QTest::newRow("blank lines only") << QByteArray(" \n\n") << true << "init" << S::Invalid << qint64(0)
                                      << "锁文件已失效：内容无法识别";
}

void tst_serial_failures::lockFile()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, running);
    QFETCH(QString, runningAs);
    QFETCH(LockHolder::State, state);
    QFETCH(qint64, pid);
    QFETCH(QString, reason);
    const LockFileContent parsed = parseLockFile(content);
    // Collects every process id the judge asks about. A file with 4321 must leave exactly that one
    // entry, a single time; an invalid file has pid 0 and must leave the list empty.
    QList<qint64> asked;
    // The two callbacks stand for the system: the first says whether a process runs, the second
    // gives its name. This keeps the result independent of the processes on the test machine.
    const LockHolder h = judgeLockFile(
        parsed,
        [&](qint64 p) {
            asked << p;
            return running;
        },
        [&](qint64) { return runningAs; });
    QCOMPARE(h.state, state);
    QCOMPARE(h.pid, pid);
    // Only a process id is ever looked up, and only that one.
    QCOMPARE(asked, pid ? QList<qint64>{pid} : QList<qint64>{});
    OpenFailure f;
    // Set by hand because this test skips the classifier, which gives this same kind whenever a
    // lock file is present.
    f.kind = OpenFailureKind::HeldByOther;
    f.holder = h;
    QCOMPARE(openFailureReason(f), reason);
}

void tst_serial_failures::lockFileAnomaly_data()
{
    QTest::addColumn<FileEntryType>("type");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<LockFileAnomaly>("anomaly");
    QTest::addColumn<int>("holder"); // the state an anomaly is told as

    using T = FileEntryType;
    using A = LockFileAnomaly;
    // The holder column is a plain int, so the enum values are cast here and cast back in the
    // test.
    const int notRegular = int(LockHolder::State::NotRegular);
    QTest::newRow("UUCP lock") << T::Regular << qint64(11) << A::None << 0;
    // The limit is inclusive: 4096 bytes is still accepted and 4097 is the first size refused.
    QTest::newRow("largest lock") << T::Regular << qint64(4096) << A::None << 0;
    QTest::newRow("a byte too big") << T::Regular << qint64(4097) << A::TooBig << int(LockHolder::State::TooBig);
    // No file means no lock, which is the normal case and not an anomaly.
    QTest::newRow("missing") << T::Missing << qint64(0) << A::None << 0;
    // Type and size are enough for the verdict, so it can be reached before reading. That matters
    // for a FIFO, where a plain open for reading waits until a writer appears.
    QTest::newRow("FIFO") << T::Fifo << qint64(0) << A::NotRegular << notRegular;
    QTest::newRow("terminal") << T::CharDevice << qint64(0) << A::NotRegular << notRegular;
    QTest::newRow("disk") << T::BlockDevice << qint64(0) << A::NotRegular << notRegular;
    // The size is within the limit, so this row shows that the type alone is enough to refuse an
    // entry.
    QTest::newRow("directory") << T::Directory << qint64(4096) << A::NotRegular << notRegular;
    // The link itself is what counts, whatever it points to.
    QTest::newRow("symbolic link") << T::SymbolicLink << qint64(9) << A::NotRegular << notRegular;
    QTest::newRow("socket") << T::Socket << qint64(0) << A::NotRegular << notRegular;
    QTest::newRow("other") << T::Other << qint64(0) << A::NotRegular << notRegular;
}

void tst_serial_failures::lockFileAnomaly()
{
    QFETCH(FileEntryType, type);
    QFETCH(qint64, size);
    QFETCH(LockFileAnomaly, anomaly);
    QFETCH(int, holder);
    // The leading :: is required: inside the class the plain name finds the test slot, not the
    // function under test.
    QCOMPARE(::lockFileAnomaly(type, size), anomaly);
    // Rows without an anomaly have no wording to check, and their holder value of 0 is just a
    // filler.
    if (anomaly == LockFileAnomaly::None)
        return;
    OpenFailure f;
    f.kind = OpenFailureKind::HeldByOther;
    f.lockFile = QStringLiteral("/var/lock/LCK..ttyUSB0");
    f.holder.state = LockHolder::State(holder);
    QCOMPARE(openFailureReason(f),
             anomaly == LockFileAnomaly::TooBig ? QStringLiteral("锁文件异常：/var/lock/LCK..ttyUSB0过大")
                                                : QStringLiteral("锁文件异常：/var/lock/LCK..ttyUSB0不是普通文件"));
}

void tst_serial_failures::hint_data()
{
    // The rows list fragments that must occur in the hint, not the whole text, so wording around
    // them can change freely.
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("holder");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("gone") << int(OpenFailureKind::NotFound) << 0 << "/dev/ttyUSB0"
                          << QStringList{"ttyUSB0无法打开：设备不存在", "设备：/dev/ttyUSB0", "插好", "选择串口"};
    // An empty device means the chosen name leads to no path, so the hint says that instead of
    // printing a device line with nothing in it.
    QTest::newRow("nothing behind COMn") << int(OpenFailureKind::NotFound) << 0 << ""
                                         << QStringList{"ttyUSB0无法打开：设备不存在", "没有与此名称对应的串口设备"};
    // Logging in again is part of the advice because a running session does not pick up a new
    // group.
    QTest::newRow("rights") << int(OpenFailureKind::PermissionDenied) << 0 << "/dev/ttyUSB0"
                            << QStringList{"权限不足", "sudo usermod -aG dialout $USER", "重新登录"};
    // The holder is alive, so the way out is to close that program; the lock file is merely named.
    QTest::newRow("held") << int(OpenFailureKind::HeldByOther) << int(LockHolder::State::Held) << "/dev/ttyUSB0"
                          << QStringList{"minicom，进程号4321", "请先关闭该程序", "锁文件：/var/lock/LCK..ttyUSB0"};
    // Here and in the next row the lock is a leftover, so the hint gives the exact command to
    // remove it.
    QTest::newRow("stale lock") << int(OpenFailureKind::HeldByOther) << int(LockHolder::State::Stale) << "/dev/ttyUSB0"
                                << QStringList{"进程4321已不存在", "sudo rm /var/lock/LCK..ttyUSB0"};
    QTest::newRow("invalid lock") << int(OpenFailureKind::HeldByOther) << int(LockHolder::State::Invalid)
                                  << "/dev/ttyUSB0" << QStringList{"内容无法识别", "sudo rm /var/lock/LCK..ttyUSB0"};
    // The content could not be read, so nothing is known about a holder. The hint offers a command
    // that shows the file's owner and rights, not one that removes it.
    QTest::newRow("unreadable lock") << int(OpenFailureKind::HeldByOther) << int(LockHolder::State::Unreadable)
                                     << "/dev/ttyUSB0"
                                     << QStringList{"ttyUSB0无法打开：锁文件无法读取：/var/lock/LCK..ttyUSB0",
                                                    "ls -l /var/lock/LCK..ttyUSB0"};
    // An entry that is no ordinary file, or is too big, is passed on to the administrator.
    QTest::newRow("lock not a file") << int(OpenFailureKind::HeldByOther) << int(LockHolder::State::NotRegular)
                                     << "/dev/ttyUSB0"
                                     << QStringList{"ttyUSB0无法打开：锁文件异常：/var/lock/LCK..ttyUSB0不是普通文件",
                                                    "系统管理员"};
    QTest::newRow("lock too big") << int(OpenFailureKind::HeldByOther) << int(LockHolder::State::TooBig)
                                  << "/dev/ttyUSB0"
                                  << QStringList{"ttyUSB0无法打开：锁文件异常：/var/lock/LCK..ttyUSB0过大",
                                                 "系统管理员"};
    // The device is in use but no lock file tells by whom, so the hint can only speak of another
    // program.
    QTest::newRow("exclusive") << int(OpenFailureKind::HeldByOther) << int(LockHolder::State::Unknown) << "/dev/ttyUSB0"
                               << QStringList{"被其他程序占用", "另一个程序正在使用此设备"};
    QTest::newRow("other") << int(OpenFailureKind::Other) << 0 << "/dev/ttyUSB0"
                           << QStringList{"打开失败：Input/output error", "错误号 5"};
}

void tst_serial_failures::hint()
{
    QFETCH(int, kind);
    QFETCH(int, holder);
    QFETCH(QString, device);
    QFETCH(QStringList, expected);
    OpenFailure f;
    f.kind = OpenFailureKind(kind);
    f.device = device;
    // All the fields from here down are filled for every row, also where they do not apply, so the
    // hint has to choose by kind and holder state and not by which field happens to be set.
    f.errorNumber = 5;
    f.systemText = QStringLiteral("Input/output error");
    f.group = QStringLiteral("dialout");
    f.lockFile = QStringLiteral("/var/lock/LCK..ttyUSB0");
    f.holder.state = LockHolder::State(holder);
    f.holder.pid = 4321;
    f.holder.program = QStringLiteral("minicom");
    const QString hint = openFailureHint(QStringLiteral("ttyUSB0"), f);
    for (const QString &part : expected)
        QVERIFY2(hint.contains(part), qPrintable(hint + QStringLiteral("\n lacks ") + part));
    // Deleting the lock file is advised for a leftover only: never while its holder
    // runs, nor for a file no serial program wrote.
    const bool leftover = f.kind == OpenFailureKind::HeldByOther
        && (f.holder.state == LockHolder::State::Stale || f.holder.state == LockHolder::State::Invalid);
    // Compares both ways: the word for deleting must be there for a stale or invalid lock and must
    // be missing in every other row.
    QCOMPARE(hint.contains(QStringLiteral("删除")), leftover);
}

void tst_serial_failures::permissionAdvice_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<bool>("notActive");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("absent");

    // Devices with the same problem are joined in one list, with one command for all of them. The
    // command stands on its own indented line, ready to copy.
    QTest::newRow("group known") << "dialout" << false
                                 << QStringList{"/dev/ttyUSB0、/dev/ttyUSB1", "用户组 dialout",
                                                "    sudo usermod -aG dialout $USER\n", "注销并重新登录"}
                                 << "ls -l";
    // The group has to come from the failure; "dialout" must not turn up when the device belongs
    // to another group.
    QTest::newRow("another group") << "uucp" << false << QStringList{"sudo usermod -aG uucp $USER"} << "dialout";
    // The user is already a member, so the command to join would change nothing. Only a new login
    // helps, and the command must be absent.
    QTest::newRow("joined, login not renewed")
        << "dialout" << true << QStringList{"已加入用户组 dialout", "本次登录还没有生效", "注销并重新登录"}
        << "usermod";
    // Without a group the advice first shows how to look it up and puts a placeholder in the
    // command.
    QTest::newRow("group unknown") << "" << false << QStringList{"ls -l /dev/ttyUSB0", "sudo usermod -aG 组名 $USER"}
                                   << "用户组 dialout，";
}

void tst_serial_failures::permissionAdvice()
{
    QFETCH(QString, group);
    QFETCH(bool, notActive);
    QFETCH(QStringList, expected);
    QFETCH(QString, absent);
    OpenFailure a;
    a.kind = OpenFailureKind::PermissionDenied;
    a.device = QStringLiteral("/dev/ttyUSB0");
    a.group = group;
    a.groupNotActive = notActive;
    // Copied before the device is changed, so both refusals share the group and its state and can
    // be advised together.
    OpenFailure b = a;
    b.device = QStringLiteral("/dev/ttyUSB1");
    OpenFailure held;
    held.kind = OpenFailureKind::HeldByOther;
    held.device = QStringLiteral("/dev/ttyS0");
    // The list mixes in a failure of another kind and repeats the first one, to check that the
    // advice filters by kind and names each device once.
    const QString text = ::permissionAdvice({a, held, b, a});
    for (const QString &part : expected)
        QVERIFY2(text.contains(part), qPrintable(text + QStringLiteral("\n lacks ") + part));
    QVERIFY2(!text.contains(absent), qPrintable(text));
    QVERIFY(!text.contains(QStringLiteral("ttyS0"))); // only the devices refused for rights
    // The device appears once in the list although it was passed twice. With an unknown group it
    // appears again in the ls command, which makes two.
    QCOMPARE(text.count(QStringLiteral("/dev/ttyUSB0")), group.isEmpty() ? 2 : 1);
}

// Runs the tests with a QCoreApplication and no display, which is enough as only text is checked.
QTEST_GUILESS_MAIN(tst_serial_failures)
#include "tst_serial_failures.moc"
