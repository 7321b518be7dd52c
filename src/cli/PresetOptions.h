#pragma once
#include <QByteArray>
#include <QString>

struct CliOptions;
struct Pub;

// Settings files on the command line (session/Preset.h).

// set --from FILE, series set --from FILE: the file's values join the set words,
// those on the command line winning; without --type the file's type is taken. false
// and *error (naming the file and the line) when the file cannot be used: then nothing
// is sent.
bool applyPresetFile(CliOptions &o, QString *error);

// query --save FILE, before anything is sent: false and *error when the file could not
// be made there (a folder that does not exist, a path that is not a regular file).
bool checkSaveTarget(const QString &path, QString *error);

// After the query: writes the settings of its answer. The exit code when that fails
// (1: the module holds a value the file cannot hold, 3: the file cannot be written),
// with *error; 0 when written.
int saveQueryPreset(const Pub &pub, const QString &path, const QByteArray &reply, const QString &type, QString *error);
