/*
 * Stands in for the program's module panel in tests: what the code under test writes through the
 * ModulePanel interface lands in plain public members, and what it asks for is read back from the
 * same members. A test can therefore set the input up beforehand and check the results afterwards
 * without any widgets. Nothing is drawn or timed, and the only call back out is the handler that
 * runs when the automatic check box changes. A separate helper recognises the program's own note
 * lines among the recorded traffic.
 */
#pragma once
#include "session/Panels.h"

#include <QMap>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <functional>

// Whether a traffic line is one of the program's own (ModulePanel::addNoteLine) with
// this text: the time stamp, then ★ and the text.
inline bool isNoteLine(const QString &line, const QString &text)
{
    // Eight characters of stamp, a space and the star fill indexes 0 to 9, so the text starts at
    // index 10: "12:34:56 ★abc" leaves "abc". The separators may be any non-digit, but the text
    // must match in full.
    static const QRegularExpression stamp(QStringLiteral("^\\d\\d\\D\\d\\d\\D\\d\\d ★"));
    return stamp.match(line).hasMatch() && line.mid(10) == text;
}

// The read group, data group, builder fields and status bar as plain values.
struct FakeModulePanel : ModulePanel {
    FakeModulePanel()
    {
        hints = {{ReadOut::A, QStringLiteral("模块ID:")},   {ReadOut::B, QStringLiteral("组网ID:")},
                 {ReadOut::C, QStringLiteral("RF Power:")}, {ReadOut::D, QStringLiteral("波特率:")},
                 {ReadOut::E, QStringLiteral("RF信道:")},   {ReadOut::F, QStringLiteral("模块版本号：")}};
        // Captions start equal to the hints and then change on their own; the hints keep the
        // original wording.
        captions = hints;
        fields.nodeId = QStringLiteral("0000");
        fields.netId = QStringLiteral("0000");
        fields.channel = QStringLiteral("22");
        fields.userDef = QStringLiteral("0000");
    }

    QString statusMessage() const override { return status; }
    void setStatusMessage(const QString &text) override
    {
        status = text;
        statusHistory.append(text);
    }
    void setRecCountPanel(const QString &text) override { recCountPanel = text; }
    void addTrafficLine(const QString &line) override { traffic.append(line); }
    QStringList trafficLines() const override { return traffic; }
    QString cmd1Text() const override { return cmd1; }
    void setCmd1Text(const QString &text) override { cmd1 = text; }
    QString cmd2Text() const override { return cmd2; }
    void setCmd2Text(const QString &text) override { cmd2 = text; }
    QString readOutHint(ReadOut label) const override { return hints.value(label); }
    QString readOutCaption(ReadOut label) const override { return captions.value(label); }
    void setReadOutCaption(ReadOut label, const QString &text) override { captions[label] = text; }
    bool questVisible() const override { return questShown; }
    void setQuestVisible(bool visible) override { questShown = visible; }
    int questLeft() const override { return questX; }
    void setQuestLeft(int left) override { questX = left; }
    void setPortLabel(const QString &text) override { portLabel = text; }
    bool autoChecked() const override { return autoOn; }
    void setAutoChecked(bool checked) override
    {
        // Setting the present value again does not call the handler, so a handler that sets the
        // same value back cannot recurse. The new value is stored first, so autoChecked() is
        // already right inside the handler.
        if (checked == autoOn)
            return;
        autoOn = checked;
        if (onAutoChanged)
            onAutoChanged(checked);
    }
    void setSendEnabled(bool enabled) override { sendEnabled = enabled; }
    BuilderFields builderFields() const override { return fields; }

    QString status;
    QStringList statusHistory; // every text set, in order
    QString recCountPanel;
    QStringList traffic;
    QString cmd1;
    QString cmd2;
    QMap<ReadOut, QString> hints;
    QMap<ReadOut, QString> captions;
    bool questShown = false;
    int questX = 192;
    QString portLabel;
    bool autoOn = false;
    bool sendEnabled = true;
    BuilderFields fields;
    std::function<void(bool)> onAutoChanged; // the chk_Auto change handler
};
