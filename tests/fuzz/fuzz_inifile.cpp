// The INI reader and writer on any file content, in memory: reads never fail, a
// value written can be read back, writing it again changes nothing, and the other
// keys keep their values.
#include "FuzzInput.h"
#include "core/IniFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray content(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString section = QStringLiteral("POPSetup");
    const QString port = IniFile::valueIn(content, section, QStringLiteral("Port"), QStringLiteral("-"));
    const QString debug = IniFile::valueIn(content, section, QStringLiteral("Debug"), QStringLiteral("-"));
    for (const char *key : {"", "[x]", "="})
        (void)IniFile::valueIn(content, section, QString::fromLatin1(key), QStringLiteral("-"));
    (void)IniFile::valueIn(content, QString(), QStringLiteral("Port"), QString());

    // A value taken from the input itself, of the characters a value can hold plainly
    // (no line ends, no surrounding blanks or quotes, nothing outside the code page).
    QString value;
    for (const char c : content.left(16))
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' || c == '-'
            || c == '_')
            value += QLatin1Char(c);
    const QByteArray once = IniFile::withValue(content, section, QStringLiteral("HardwareMode"), value);
    FUZZ_CHECK(IniFile::valueIn(once, section, QStringLiteral("HardwareMode"), QStringLiteral("<none>")) == value);
    FUZZ_CHECK(IniFile::withValue(once, section, QStringLiteral("HardwareMode"), value) == once);
    FUZZ_CHECK(IniFile::valueIn(once, section, QStringLiteral("Port"), QStringLiteral("-")) == port);
    FUZZ_CHECK(IniFile::valueIn(once, section, QStringLiteral("Debug"), QStringLiteral("-")) == debug);
    return 0;
}
