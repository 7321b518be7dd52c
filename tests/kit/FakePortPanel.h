/*
 * Records what the port-opening code shows and gives it the choices a user would have made. A test
 * sets speedItem, flowMode and the selection, then reads the texts, counters and advice. entries
 * and toolTips are filled and cleared together, so one index serves both, and selected is such an
 * index.
 */
#pragma once
#include "session/Panels.h"

#include <QStringList>

// The port group and status bar as plain values, for driving the port-opening logic
// without a window.
class FakePortPanel : public PortPanel {
public:
    QString status;
    QString portPanel;
    QString openButtonHint = QStringLiteral("自动搜索模式打开COM口");
    bool openButtonBold = false;
    QString speedItem = QStringLiteral("9600");
    int flowMode = 0;
    QStringList entries;
    QStringList toolTips;
    int selected = -1;
    int clearCount = 0;
    int enableCount = 0;
    QString portLabelHint;
    QStringList advice; // texts of the message boxes shown

    void setStatusMessage(const QString &text) override { status = text; }
    void setPortPanel(const QString &text) override { portPanel = text; }
    void setOpenButtonHint(const QString &text) override { openButtonHint = text; }
    void setOpenButtonBold(bool bold) override { openButtonBold = bold; }
    QString speedItemText() const override { return speedItem; }
    int flowModeIndex() const override { return flowMode; }
    void clearPortList() override
    {
        entries.clear();
        toolTips.clear();
        selected = -1;
        ++clearCount;
    }
    void addPortListEntry(const QString &name, const QString &toolTip) override
    {
        entries.append(name);
        toolTips.append(toolTip);
    }
    // Both bounds are checked because selected is public: with two entries, 2 counts as no
    // selection and the entry text is empty.
    bool hasPortListSelection() const override { return selected >= 0 && selected < entries.size(); }
    QString selectedPortListEntry() const override { return hasPortListSelection() ? entries.at(selected) : QString(); }
    void enableModuleControls() override { ++enableCount; }
    int portListCount() const override { return int(entries.size()); }
    void selectPortListEntry(const QString &name) override { select(name); }
    void setPortLabelHint(const QString &text) override { portLabelHint = text; }
    void showPortAdvice(const QString &text) override { advice << text; }

    // An unknown name gives -1 and so clears the selection; of equal names the first is taken.
    void select(const QString &name) { selected = int(entries.indexOf(name)); }
};
