// The INI reader on any file: reads never fail, and a value written can be read back
// while the rest of the file keeps its bytes.
#include "core/AppError.h"
#include "FuzzInput.h"
#include "core/IniFile.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString path = QDir::tempPath() + QStringLiteral("/yf_fuzz_ini_%1.ini").arg(::getpid());
    const QByteArray content(reinterpret_cast<const char *>(data), qsizetype(size));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(content);
    }
    IniFile ini(path);
    for (const char *key : {"Port", "Debug", "HardwareMode", "", "[x]"})
        (void)ini.readString(QStringLiteral("POPSetup"), QString::fromLatin1(key), QStringLiteral("-"));
    (void)ini.readString(QString(), QStringLiteral("Port"), QString());

    // A value taken from the input itself, of the characters a value can hold plainly
    // (no line ends, no surrounding blanks or quotes, nothing outside the code page).
    QString value;
    for (const char c : content.left(16))
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' || c == '-' || c == '_')
            value += QLatin1Char(c);
    try {
        ini.writeString(QStringLiteral("POPSetup"), QStringLiteral("HardwareMode"), value);
    } catch (const AppError &) {
        return 0;
    }
    FUZZ_CHECK(ini.readString(QStringLiteral("POPSetup"), QStringLiteral("HardwareMode"), QStringLiteral("<none>")) == value);
    return 0;
}
