#pragma once
#include <QString>
#include <QStringList>

struct Pub;

// The three module types and the value for none chosen. Compared exactly, as a whole.
namespace ModeType {
inline const QString QD_47A = QStringLiteral("QD_47A");
inline const QString KVL = QStringLiteral("星KVL");
inline const QString KV = QStringLiteral("星KV");
inline const QString None = QStringLiteral("-");
} // namespace ModeType

// The edition's start-up type, a constant of the build.
QString startupModeType();

// The module type a user names: "QD_47A", "星KVL", "星KV" or the short forms "QD",
// "KVL", "KV", ASCII letters in any case. Empty for any other text.
QString modeTypeFromName(const QString &name);

// Highest RF power code of the type, or -1 for a value that is not a module type.
int powerLimit(const QString &type);
// Highest RF channel accepted on input for the type, or -1.
int channelLimit(const QString &type);
// The power-name table of the type (empty list for an unknown type).
const QStringList &powerNames(const Pub &pub, const QString &type);

// Fills the five display tables.
void fillDisplayTables(Pub &pub);

// Design items of the two lists of the command builder.
QStringList designPowerItems();
QStringList designBaudItems();

// How the main window is adapted to a module type when it is first shown.
struct WindowAdaptation {
    QString image;                    // objectName of the module picture to show
    QString channelNote;              // text of lb_14
    bool hideNodeAndUserData = false; // lb_A, lb_9, edt_NodeID, lb_15, SM_1, edt_UserDef
    bool showRestart = false;         // btn_Reset
    QString channelCaptionHint;       // hint of lb_13 (empty: unchanged)
    bool baudEnabled = true;
    QString baudHint;       // hint of cbb_BaudRate (empty: unchanged)
    QStringList baudItems;  // empty: keep the design items
    int baudIndex = -1;     // -1: keep the selection
    QStringList powerItems; // empty: keep the design items
    int powerIndex = -1;
    QString typeCaption; // SM_ModeType text
    QString typeHint;    // SM_ModeType hint
};

// The adaptation for a type; for a value that is not a module type only the type
// caption and hint are set.
WindowAdaptation adaptationFor(const Pub &pub, const QString &type);
