#pragma once
#include "protocol/Fields.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

struct Pub;

// A module's settings as a small file (a preset): INI text in GBK with CR LF line
// ends, one section [Module] with the module type and each value as the window's
// fields show it:
//
//   [Module]
//   Type=星KV
//   NetID=1234
//   Power=30: 20dBm(默认)
//   AirBaud=4: 9600bps
//   Channel=14
//
// QD_47A and 星KVL files also hold NodeID and UserData. Power and AirBaud are the
// items of the window's lists; when read, the number before the colon (or a bare
// number, or for the air rate its name such as 9600bps) is enough. Blank lines and
// lines starting with ';' or '#' are comments; other sections are left alone.
struct Preset {
    QString type;
    // Values as given, upper case; empty where the file leaves them out.
    QString nodeId;
    QString netId;
    QString channel;
    QString userDef;
    int powerIndex = -1; // the list position (the code); -1: left out
    int baudIndex = -1;

    // The values as the words of "yunfanrf-cli set" (netid=1234 power=30 ...), those given only.
    QStringList setWords() const;
};

// The file's text for a type's preset; values left out are not written.
QByteArray presetFileBytes(const Pub &pub, const Preset &preset);

// The settings of a query reply (18 bytes) as the window's fields would show them;
// nullopt and *problem when a value lies outside what the type's fields can hold (a
// file with it could not be loaded).
std::optional<Preset> presetFromReply(const Pub &pub, const QByteArray &reply, const QString &type, QString *problem);

// The builder fields' values; nullopt and *problem (the field check's message) when a
// field holds what the file could not load again.
std::optional<Preset> presetFromFields(const BuilderFields &fields, const QString &type, QString *problem);

// Reads a preset's text for the module type in force (type empty: the file's own type
// is taken). Every value is checked as the window's field checks and lists do. On a
// fault: nullopt, *line the line it is in (0 when it is no single line's) and *problem
// what is wrong.
std::optional<Preset> readPreset(const Pub &pub, const QByteArray &bytes, const QString &type, int *line,
                                 QString *problem);

// The same on a file: nullopt and *error, one line naming the file and the line.
std::optional<Preset> loadPresetFile(const Pub &pub, const QString &path, const QString &type, QString *error);
// Writes the file (replacing it whole, or leaving it as it was); false and *error
// naming the file when it cannot be written.
bool savePresetFile(const Pub &pub, const QString &path, const Preset &preset, QString *error);

// The list items the window shows for a type: cbb_Power and cbb_BaudRate.
QStringList powerItemsFor(const Pub &pub, const QString &type);
QStringList baudItemsFor(const Pub &pub, const QString &type);
