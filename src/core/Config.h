#pragma once
#include <QString>

struct Pub;

// File name of the configuration file in the program directory.
inline QString configFileName()
{
    return QStringLiteral("YunFanRF.ini");
}

// Result of reading the configuration at start-up: what the window shows from it.
struct ConfigEffects {
    QString openButtonHint;     // hint of btn_OpenPort
    bool selectModeB = false;   // select item 1 of rg_FlowMode
    bool autoReconnect = false; // "AutoReconnect" is "1": reopen a lost port by itself
    QString writeError;         // first write failure, empty when every write-back worked
    // Keys the file has outside any section, which are ignored: the text for the log
    // and the status bar, empty when there are none.
    QString strayKeysNote;
};

// The note for keys found outside any section (at most three named).
QString strayKeysNote(const QStringList &keys);

// Reads and normalises YunFanRF.ini in pub_AppPath; sets pub_CfgPort, pub_Debug and
// pub_HardwareMode, and reads the switch "AutoReconnect" (never written back). A
// failing write-back does not stop the reading: every key is still read and
// normalised, and the first failure is returned for one report.
ConfigEffects readConfiguration(Pub &pub);

// Stores the selected adapter mode (0 or 1) when it differs from the mode last
// stored; throws AppError naming the file when it cannot be written. Once the user
// has been told that the configuration cannot be saved (pub.configUnsavedReported),
// a failing write is only logged, so a read-only program folder gives one message
// per run instead of one per click; the next click tries the write again.
void adapterModeWriteBack(Pub &pub, int flowModeIndex);

// Stores the port menu's automatic reconnection as "AutoReconnect" ("1" on, "0" off);
// a file that cannot be written throws AppError, or is only logged once the user has
// been told (as adapterModeWriteBack).
void storeAutoReconnect(Pub &pub, bool on);
