#pragma once
#include <QString>

// The folder that holds YunFanRF.ini, the log files and DataSave.txt (pub_AppPath).
//
// A program that runs from a folder it can write (the build folder, a copy on a USB
// stick, a folder on Windows) keeps its files next to itself. An installed program
// (its desktop entry sits in ../share/applications beside it), or one whose folder
// cannot take files, keeps them in the per-user data folder instead.

// The per-user data folder with a trailing '/': $XDG_DATA_HOME/yunfanrf/ when that is
// an absolute path, else <home>/.local/share/yunfanrf/. Empty when neither is known.
QString perUserDataFolder(const QString &xdgDataHome, const QString &home);

// The decision itself: the program's folder when the program is not installed and the
// folder is writable, else the per-user folder. Both folders end in '/'.
QString chooseAppFolder(const QString &programFolder, bool installed, bool programFolderWritable,
                        const QString &perUserFolder);

// True when the program in programFolder is an installed one: its desktop entry is
// installed beside it, in programFolder/../share/applications/.
bool isInstalledProgram(const QString &programFolder);

// True when a file can be created in folder (tried, and removed at once).
bool folderIsWritable(const QString &folder);

// The folder for the program file programFile, read from the file system and the
// environment, in native separators with a trailing separator. With prepare set, a
// per-user folder is created when missing, and the per-user program copy left there
// by the old launcher script is removed; the user's files in it stay.
QString resolveAppFolder(const QString &programFile, bool prepare);
