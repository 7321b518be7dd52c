#pragma once
#include <QString>

// Read-out labels of the module data group.
enum class ReadOut { A, B, C, D, E, F };

// Fields of the command builder as they stand.
struct BuilderFields {
    bool powerSave = true; // chk_PowerSave
    QString nodeId;        // edt_NodeID
    QString netId;         // edt_NetID
    int powerIndex = 0;    // selected item of cbb_Power
    int baudIndex = 4;     // selected item of cbb_BaudRate
    QString channel;       // edt_XD
    QString userDef;       // edt_UserDef
};
