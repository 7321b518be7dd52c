#include "app/TrafficList.h"
#include "controls/Widgets.h"
#include "core/TextFile.h"
#include "protocol/CommandBuilder.h"
#include "support/WindowFixture.h"

#include <QAccessible>
#include <QClipboard>
#include <QFile>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTextBlock>
#include <QtTest>

#include <functional>

namespace {

// The list as it was before its short lines were packed: each of the program's lines
// a block of its own, appended in one edit that no undo takes back.
class BlockALine : public QPlainTextEdit {
public:
    void appendLines(const QStringList &lines)
    {
        QScrollBar *bar = verticalScrollBar();
        const bool atEnd = bar->value() >= bar->maximum();
        QString text = document()->isEmpty() ? QString() : QStringLiteral("\n");
        text += lines.join(QLatin1Char('\n'));
        document()->setUndoRedoEnabled(false);
        QTextCursor c(document());
        c.movePosition(QTextCursor::End);
        c.insertText(text);
        document()->setUndoRedoEnabled(true);
        if (atEnd)
            bar->setValue(bar->maximum());
    }
};

// Both lists as the main window sets its traffic list up.
void setUp(QPlainTextEdit &list)
{
    list.setFont(uiFont(14));
    list.resize(689, 225);
    list.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list.setTabChangesFocus(true);
    list.show();
}

// The program's lines in all their forms: sent frames, short and long replies, the
// version text, ring, line errors and the checksum tool's lines.
QStringList programLines(int n, quint32 seed)
{
    QRandomGenerator rng(seed);
    QStringList lines;
    for (int i = 0; i < n; ++i) {
        const QString time =
            QStringLiteral("12:%1:%2").arg(i / 60 % 60, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0'));
        switch (rng.bounded(10)) {
        case 0:
            lines << time + QStringLiteral("█Rec:") + QStringLiteral("5A ").repeated(1 + int(rng.bounded(1100)));
            break;
        case 1:
            lines << QStringLiteral("Ring") << QStringLiteral("Error:2026/12/21 05:00:0%1").arg(i % 10);
            break;
        case 2:
            lines << QStringLiteral("总和%1").arg(i) << QStringLiteral("余数%1").arg(i % 256)
                  << QStringLiteral("校验码:%1").arg(i % 256, 2, 16, QLatin1Char('0')).toUpper();
            break;
        case 3:
            lines << time + QStringLiteral("□Rec:V2.1 星KV");
            break;
        case 4:
            lines << time + QStringLiteral(" Send:AA 5C 33 44 55 66 00 1E 00 04 00 14 00 00 00 12 00 80")
                  << time + QStringLiteral("█Rec:AA 5B 33 44 55 66 00 1E 00 04 00 14 00 00 00 12 00 7F ");
            break;
        default:
            lines << time + QStringLiteral(" Send:") + QStringLiteral("0").repeated(int(rng.bounded(300)));
        }
    }
    return lines;
}

// Appends lines in the given runs: one at a time like most lines, or several in one
// edit like a tick's burst.
template <class List> void appendInRuns(List &list, const QStringList &lines, const QList<int> &runs)
{
    qsizetype at = 0;
    for (int i = 0; at < lines.size(); ++i) {
        const int n = runs.isEmpty() ? 1 : runs.at(i % runs.size());
        list.appendLines(lines.mid(at, n));
        at += n;
        QCoreApplication::processEvents();
    }
}

QStringList plainLines(const QPlainTextEdit &list)
{
    const QString text = list.toPlainText();
    return text.isEmpty() && list.document()->isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

// Where a character of the plain text is in a list's view.
QPoint pointOf(QPlainTextEdit &list, int position)
{
    QTextCursor c(list.document());
    c.setPosition(position);
    return list.cursorRect(c).center();
}

// The plain text's position of column col of line n.
int positionOf(const QPlainTextEdit &list, int line, int col)
{
    const QStringList lines = plainLines(list);
    int p = 0;
    for (int i = 0; i < line; ++i)
        p += int(lines.at(i).size()) + 1;
    return p + (col < 0 ? int(lines.at(line).size()) : col);
}

using Step = std::function<void(QPlainTextEdit &)>;

Step clickAt(int line, int col)
{
    return [=](QPlainTextEdit &l) {
        QTest::mouseClick(l.viewport(), Qt::LeftButton, {}, pointOf(l, positionOf(l, line, col)));
    };
}
Step doubleClickAt(int line, int col)
{
    return [=](QPlainTextEdit &l) {
        QTest::mouseDClick(l.viewport(), Qt::LeftButton, {}, pointOf(l, positionOf(l, line, col)));
    };
}
Step tripleClickAt(int line, int col)
{
    return [=](QPlainTextEdit &l) {
        const QPoint p = pointOf(l, positionOf(l, line, col));
        QTest::mouseDClick(l.viewport(), Qt::LeftButton, {}, p);
        QTest::mouseClick(l.viewport(), Qt::LeftButton, {}, p);
    };
}
Step dragFrom(int line, int col, int toLine, int toCol)
{
    return [=](QPlainTextEdit &l) {
        QTest::mousePress(l.viewport(), Qt::LeftButton, {}, pointOf(l, positionOf(l, line, col)));
        QMouseEvent move(QEvent::MouseMove, pointOf(l, positionOf(l, toLine, toCol)),
                         l.viewport()->mapToGlobal(QPoint()), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(l.viewport(), &move);
        QTest::mouseRelease(l.viewport(), Qt::LeftButton, {}, pointOf(l, positionOf(l, toLine, toCol)));
    };
}
Step key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier, int times = 1)
{
    return [=](QPlainTextEdit &l) {
        for (int i = 0; i < times; ++i)
            QTest::keyClick(&l, k, m);
    };
}
Step type(const QString &text)
{
    return [=](QPlainTextEdit &l) { QTest::keyClicks(&l, text); };
}
Step copied(const QString &text)
{
    return [=](QPlainTextEdit &) { QGuiApplication::clipboard()->setText(text); };
}
Step paste(const QString &text)
{
    return [=](QPlainTextEdit &l) {
        QGuiApplication::clipboard()->setText(text);
        QTest::keyClick(&l, Qt::Key_V, Qt::ControlModifier);
    };
}

// Text an input method commits, as the platform's input context sends it.
Step commit(const QString &text)
{
    return [=](QPlainTextEdit &l) {
        QInputMethodEvent e;
        e.setCommitString(text);
        QCoreApplication::sendEvent(&l, &e);
    };
}
// Lines the program lists meanwhile.
Step appended(const QStringList &lines)
{
    return [=](QPlainTextEdit &l) {
        if (auto *list = qobject_cast<TrafficList *>(&l))
            list->appendLines(lines);
        else
            static_cast<BlockALine &>(l).appendLines(lines);
    };
}
// An entry of the context menu, opened with the right mouse button at the cursor as the
// window system delivers it; an entry that is not enabled leaves the menu to Escape.
Step fromMenu(const QString &action)
{
    return [=](QPlainTextEdit &l) {
        QTest::mouseClick(l.windowHandle(), Qt::RightButton, {}, l.viewport()->mapTo(&l, l.cursorRect().center()));
        QCoreApplication::processEvents();
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QAction *a = menu->findChild<QAction *>(action);
        QVERIFY2(a, qPrintable(action));
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
        QCoreApplication::processEvents();
        if (QApplication::activePopupWidget() == menu)
            QTest::keyClick(menu, Qt::Key_Escape);
        QCoreApplication::processEvents();
    };
}

} // namespace

class tst_traffic_list : public QObject {
    Q_OBJECT
private slots:
    void programLinesAsBefore_data();
    void programLinesAsBefore();
    void userEditsAsBefore_data();
    void userEditsAsBefore();
    void undoStepsAsAPlainEditor_data();
    void undoStepsAsAPlainEditor();
    void copyGivesTheLines();
    void viewKeepsItsLineWhenTakenApart();
    void accessibilityShowsEveryLineBreak();
    void windowSavesTheSameBytes();
};

void tst_traffic_list::programLinesAsBefore_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QList<int>>("runs");
    QTest::addColumn<bool>("packed");
    QStringList shortLines;
    for (int i = 0; i < 300; ++i)
        shortLines << QStringLiteral("12:00:%1 Send:AA 5C 00 00 00 00 00 00 00 00 00 00 00 00 00 12 00 18")
                          .arg(i % 60, 2, 10, QLatin1Char('0'));
    QTest::newRow("short lines one at a time") << shortLines << QList<int>{} << true;
    QTest::newRow("short lines in bursts") << shortLines << QList<int>{1, 7, 40, 3, 256, 2} << true;
    QTest::newRow("every kind, one at a time") << programLines(400, 1) << QList<int>{} << true;
    QTest::newRow("every kind, in bursts") << programLines(400, 2) << QList<int>{5, 1, 33, 2, 9} << true;
    // At and beyond the longest line a pack takes, and packs filled to their characters.
    const QString limit(TrafficList::kShortLine, QLatin1Char('A'));
    QTest::newRow("lines at the limits") << QStringList{limit,
                                                        limit + QLatin1Char('B'),
                                                        limit,
                                                        QString(200, QLatin1Char('C')),
                                                        QString(200, QLatin1Char('D')),
                                                        QString(200, QLatin1Char('E')),
                                                        QString(200, QLatin1Char('F')),
                                                        QString(200, QLatin1Char('G')),
                                                        QString(200, QLatin1Char('H')),
                                                        QStringLiteral("x"),
                                                        limit + limit}
                                         << QList<int>{} << true;
    QStringList longLines;
    for (int i = 0; i < 20; ++i)
        longLines << QStringLiteral("12:00:00█Rec:")
                + QStringLiteral("%1 ").arg(i, 2, 16, QLatin1Char('0')).repeated(1024);
    QTest::newRow("long replies of a flood") << longLines << QList<int>{4, 16} << false;
}

void tst_traffic_list::programLinesAsBefore()
{
    // The same lines listed in order, the same text for the save, and the view at the
    // same place, as a list of a block a line.
    QFETCH(QStringList, lines);
    QFETCH(QList<int>, runs);
    QFETCH(bool, packed);
    TrafficList list(QStringLiteral("mmo1"), nullptr, 0, 0, 689, 225);
    BlockALine before;
    setUp(list);
    setUp(before);
    appendInRuns(list, lines, runs);
    appendInRuns(before, lines, runs);

    QCOMPARE(list.lines(), lines);
    QCOMPARE(list.toPlainText(), before.toPlainText());
    QCOMPARE(gbkTextLines(list.rawText()), gbkLines(lines));
    QCOMPARE(gbkTextLines(list.rawText()), gbkTextLines(before.document()->toRawText()));
    QCOMPARE(list.packCount() > 0, packed);
    // The view has followed the end: the same lines in view.
    QCOMPARE(list.verticalScrollBar()->value(), list.verticalScrollBar()->maximum());
    for (const QPoint at : {QPoint(2, 2), QPoint(2, list.viewport()->height() - 6)})
        QCOMPARE(list.cursorForPosition(at).position(), before.cursorForPosition(at).position());
    QCOMPARE(list.document()->characterCount(), before.document()->characterCount());
}

void tst_traffic_list::userEditsAsBefore_data()
{
    QTest::addColumn<QList<Step>>("steps");
    QTest::newRow("typing into a line") << QList<Step>{clickAt(3, 5), type(QStringLiteral("xy"))};
    QTest::newRow("Enter splits a line") << QList<Step>{clickAt(3, 5), key(Qt::Key_Return), type(QStringLiteral("n"))};
    QTest::newRow("Shift+Enter breaks inside the line")
        << QList<Step>{clickAt(4, 2), key(Qt::Key_Return, Qt::ShiftModifier), type(QStringLiteral("z")),
                       tripleClickAt(4, 1), type(QStringLiteral("t"))};
    QTest::newRow("Backspace joins lines")
        << QList<Step>{clickAt(6, 0), key(Qt::Key_Backspace), key(Qt::Key_Backspace)};
    QTest::newRow("Delete joins lines") << QList<Step>{clickAt(6, -1), key(Qt::Key_Delete), key(Qt::Key_Delete)};
    QTest::newRow("to the end of the line") << QList<Step>{clickAt(2, 4), key(Qt::Key_K, Qt::ControlModifier),
                                                           key(Qt::Key_End), key(Qt::Key_K, Qt::ControlModifier)};
    QTest::newRow("words") << QList<Step>{clickAt(2, 20),
                                          key(Qt::Key_Right, Qt::ControlModifier, 9),
                                          key(Qt::Key_Backspace, Qt::ControlModifier),
                                          key(Qt::Key_Delete, Qt::ControlModifier),
                                          key(Qt::Key_Left, Qt::ControlModifier, 12),
                                          type(QStringLiteral("w"))};
    QTest::newRow("triple click takes a line") << QList<Step>{tripleClickAt(5, 3), type(QStringLiteral("q"))};
    QTest::newRow("double click takes a word")
        << QList<Step>{doubleClickAt(5, -1), key(Qt::Key_Delete), doubleClickAt(9, 0), key(Qt::Key_Backspace)};
    QTest::newRow("selection over many lines")
        << QList<Step>{clickAt(2, 3), key(Qt::Key_Down, Qt::ShiftModifier, 12), key(Qt::Key_Delete)};
    QTest::newRow("dragged selection typed over") << QList<Step>{dragFrom(1, 6, 17, 2), type(QStringLiteral("d"))};
    QTest::newRow("select all, type over")
        << QList<Step>{key(Qt::Key_A, Qt::ControlModifier), type(QStringLiteral("a"))};
    QTest::newRow("paste of lines") << QList<Step>{
        clickAt(7, 3),
        paste(QStringLiteral("p1\np2") + QChar(QChar::LineSeparator) + QStringLiteral("p3")),
        key(Qt::Key_Up),
        key(Qt::Key_Home),
        key(Qt::Key_End, Qt::ShiftModifier),
        key(Qt::Key_Delete)};
    QTest::newRow("undo and redo") << QList<Step>{clickAt(3, 1),
                                                  type(QStringLiteral("abc")),
                                                  clickAt(1, 1),
                                                  key(Qt::Key_Z, Qt::ControlModifier),
                                                  key(Qt::Key_Y, Qt::ControlModifier),
                                                  key(Qt::Key_Z, Qt::ControlModifier)};
    QTest::newRow("page and ends") << QList<Step>{clickAt(0, 0),
                                                  key(Qt::Key_PageDown),
                                                  key(Qt::Key_PageDown, Qt::ShiftModifier),
                                                  key(Qt::Key_Backspace),
                                                  key(Qt::Key_Home, Qt::ControlModifier),
                                                  key(Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier),
                                                  key(Qt::Key_Delete)};
    // The user's undo steps across packs taken apart: typing in a line of a pack, then a
    // key, click or selection that needs the lines apart, then undo and redo (redo is
    // Ctrl+Shift+Z and Ctrl+Y).
    const Step undo = key(Qt::Key_Z, Qt::ControlModifier);
    const Step redo = key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    const Step redoY = key(Qt::Key_Y, Qt::ControlModifier);
    const Step toEnd = key(Qt::Key_End, Qt::ControlModifier);
    const Step wordBack = key(Qt::Key_Backspace, Qt::ControlModifier);
    QTest::newRow("typing, a word deleted, undone")
        << QList<Step>{toEnd, clickAt(76, -1), type(QStringLiteral("def")), wordBack, undo, undo, undo};
    QTest::newRow("typing, Enter, undone and redone") << QList<Step>{clickAt(3, 4),
                                                                     type(QStringLiteral("xyz")),
                                                                     key(Qt::Key_Return),
                                                                     type(QStringLiteral("w")),
                                                                     undo,
                                                                     undo,
                                                                     undo,
                                                                     redo,
                                                                     redo,
                                                                     redoY,
                                                                     undo};
    QTest::newRow("typing, a paste, undone")
        << QList<Step>{clickAt(6, 3), type(QStringLiteral("q")), paste(QStringLiteral("p1\np2")), undo, undo, redoY};
    QTest::newRow("Delete across a pack's end, undone") << QList<Step>{clickAt(7, 2),
                                                                       type(QStringLiteral("k")),
                                                                       key(Qt::Key_End),
                                                                       key(Qt::Key_Delete),
                                                                       key(Qt::Key_Delete),
                                                                       undo,
                                                                       undo,
                                                                       undo,
                                                                       redo,
                                                                       redo};
    QTest::newRow("select all, type over, undone") << QList<Step>{key(Qt::Key_A, Qt::ControlModifier),
                                                                  type(QStringLiteral("a")),
                                                                  undo,
                                                                  toEnd,
                                                                  key(Qt::Key_PageUp),
                                                                  tripleClickAt(66, 3),
                                                                  type(QStringLiteral("t"))};
    QTest::newRow("an input method's text, Backspace, undone")
        << QList<Step>{clickAt(4, 6), commit(QStringLiteral("总和")), key(Qt::Key_Backspace), undo, undo, redo};
    QTest::newRow("undo after lines were listed") << QList<Step>{clickAt(5, 1),
                                                                 type(QStringLiteral("ab")),
                                                                 appended(programLines(20, 5)),
                                                                 undo,
                                                                 toEnd,
                                                                 type(QStringLiteral("cd")),
                                                                 wordBack,
                                                                 undo,
                                                                 undo,
                                                                 undo,
                                                                 redoY};
    QTest::newRow("redo after a double click elsewhere")
        << QList<Step>{clickAt(3, 2), type(QStringLiteral("abc")), undo, doubleClickAt(9, 2), redo, undo};
    QTest::newRow("redo after a selection over packs")
        << QList<Step>{clickAt(3, 2), type(QStringLiteral("abc")), undo, key(Qt::Key_Down, Qt::ShiftModifier, 6),
                       redoY,         key(Qt::Key_Left),           undo};
    // The context menu's Undo, Redo and Paste act as the keys.
    const Step menuUndo = fromMenu(QStringLiteral("edit-undo"));
    const Step menuRedo = fromMenu(QStringLiteral("edit-redo"));
    QTest::newRow("the menu's Undo and Redo")
        << QList<Step>{toEnd,    clickAt(76, -1), type(QStringLiteral("def")), wordBack, menuUndo, menuUndo, menuUndo,
                       menuRedo, menuRedo};
    QTest::newRow("the menu's Paste, undone") << QList<Step>{clickAt(2, 3),
                                                             type(QStringLiteral("r")),
                                                             copied(QStringLiteral("m1\nm2")),
                                                             fromMenu(QStringLiteral("edit-paste")),
                                                             menuUndo,
                                                             undo,
                                                             redo};
}

void tst_traffic_list::userEditsAsBefore()
{
    // The user's keys and clicks act on the program's lines as on a list of a block a
    // line, step by step: the same text, the same cursor and the same steps to undo and
    // redo; the lines listed afterwards come after the same text.
    QFETCH(QList<Step>, steps);
    TrafficList list(QStringLiteral("mmo1"), nullptr, 0, 0, 689, 225);
    BlockALine before;
    setUp(list);
    setUp(before);
    QStringList lines;
    for (int i = 0; i < 40; ++i)
        lines << QStringLiteral("12:00:%1 Send:AA 5C 00 00 00 00 00 12 00 18").arg(i, 2, 10, QLatin1Char('0'))
              << QStringLiteral("12:00:%1█Rec:AA 5B 00 00 00 00 00 12 00 %2 ").arg(i, 2, 10, QLatin1Char('0')).arg(i);
    lines.insert(11, QStringLiteral("总和1234 and more words"));
    lines.insert(76, QStringLiteral("总和12"));
    list.appendLines(lines);
    before.appendLines(lines);
    for (QPlainTextEdit *l : {static_cast<QPlainTextEdit *>(&list), static_cast<QPlainTextEdit *>(&before)})
        l->verticalScrollBar()->setValue(0);
    QVERIFY(list.packCount() > 0);

    for (int i = 0; i < steps.size(); ++i) {
        steps.at(i)(list);
        QCoreApplication::processEvents();
        steps.at(i)(before);
        QCoreApplication::processEvents();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(list.toPlainText(), before.toPlainText());
        QCOMPARE(list.textCursor().position(), before.textCursor().position());
        QCOMPARE(list.textCursor().anchor(), before.textCursor().anchor());
        QCOMPARE(list.document()->availableUndoSteps(), before.document()->availableUndoSteps());
        QCOMPARE(list.document()->availableRedoSteps(), before.document()->availableRedoSteps());
    }
    const QStringList more = programLines(30, 3);
    list.appendLines(more);
    before.appendLines(more);
    QCOMPARE(list.lines(), plainLines(before));
    QCOMPARE(gbkTextLines(list.rawText()), gbkTextLines(before.document()->toRawText()));
}

void tst_traffic_list::undoStepsAsAPlainEditor_data()
{
    // The checksum tool's lines, listed as the window lists them: one at a time, or a
    // click's three in one edit. The list packs them; the plain editor beside it has a
    // block a line. A plain editor merges typing that follows typing into one undo step,
    // and Backspaces or Deletes that follow each other, as long as the characters they
    // take were typed or listed one after the other: the list must make the same steps.
    QTest::addColumn<QList<int>>("runs");
    QTest::addColumn<QList<Step>>("steps");
    const auto row = [](const char *name, const QList<int> &runs, const QList<Step> &steps) {
        QTest::newRow(name) << runs << steps;
    };
    const Step undo = key(Qt::Key_Z, Qt::ControlModifier);
    const Step redo = key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    const Step redoY = key(Qt::Key_Y, Qt::ControlModifier);
    const Step backspace = key(Qt::Key_Backspace);
    const Step del = key(Qt::Key_Delete);
    const auto backspaces = [](int n) { return key(Qt::Key_Backspace, Qt::NoModifier, n); };
    const QList<int> oneAtATime;
    const QList<int> byClicks{3};
    // Clicked into the list, Ctrl+Home, End.
    const QList<Step> firstLineEnd{clickAt(5, 2), key(Qt::Key_Home, Qt::ControlModifier), key(Qt::Key_End)};
    const QList<Step> xAndBack{type(QStringLiteral("X")), backspaces(3), undo, undo, undo, redo, redoY};
    row("X at the end of the first line, three Backspaces, undone", oneAtATime, firstLineEnd + xAndBack);
    row("the same, a click's lines listed together", byClicks, firstLineEnd + xAndBack);
    row("typing inside a line, Backspaces past it, undone", oneAtATime,
        {clickAt(16, 2), type(QStringLiteral("ab")), backspaces(4), undo, undo, undo, redoY, redoY});
    row("Deletes after typing, undone", oneAtATime,
        {clickAt(10, 1), type(QStringLiteral("q")), key(Qt::Key_Delete, Qt::NoModifier, 3), undo, undo, redo});
    row("Backspace and Delete in turn", oneAtATime,
        {clickAt(14, 3), backspace, del, backspace, del, del, undo, undo, redo, undo});
    row("Deletes across line ends", byClicks, {clickAt(2, -1), del, del, del, backspace, undo, undo, undo, redoY});
    row("Backspaces across a line's start", oneAtATime,
        {clickAt(17, 1), backspace, backspace, backspace, undo, undo, redoY});
    row("typing after an undo", oneAtATime,
        {clickAt(4, 2), type(QStringLiteral("ab")), undo, type(QStringLiteral("cd")), backspace, undo, undo, redoY,
         redo});
    row("redo after the cursor moved", oneAtATime,
        {clickAt(8, 1), type(QStringLiteral("uv")), backspace, undo, key(Qt::Key_Right), redoY, redo, undo});
    row("the cursor moved between edits", oneAtATime,
        firstLineEnd
            + QList<Step>{type(QStringLiteral("ab")), key(Qt::Key_Left), key(Qt::Key_Right), type(QStringLiteral("cd")),
                          key(Qt::Key_Left, Qt::NoModifier, 2), backspaces(3), key(Qt::Key_Home), del, undo, undo, undo,
                          undo, redo, redo});
    row("the cursor moved to another line between edits", byClicks,
        {clickAt(6, 2), type(QStringLiteral("ab")), key(Qt::Key_Down), type(QStringLiteral("cd")), key(Qt::Key_Up),
         backspace, backspace, undo, undo, undo, redoY});
    row("a selection typed over", oneAtATime,
        {clickAt(0, 1), key(Qt::Key_Right, Qt::ShiftModifier, 2), type(QStringLiteral("zz")), backspaces(3), undo, undo,
         undo, redoY});
    row("a selection over lines deleted, then typing", byClicks,
        {clickAt(12, 2), key(Qt::Key_Down, Qt::ShiftModifier, 3), del, type(QStringLiteral("w")), backspace, backspace,
         undo, undo, undo, redo});
    row("typing at the start of the last line", oneAtATime,
        {clickAt(1, 1), key(Qt::Key_End, Qt::ControlModifier), key(Qt::Key_Home), type(QStringLiteral("Y")), backspace,
         backspace, undo, undo, redoY});
    row("Enter, typing, Backspaces", byClicks,
        {clickAt(20, 2), key(Qt::Key_Return), type(QStringLiteral("n")), backspaces(3), undo, undo, undo, redo});
    // Before the first edit, a double click and moves by words take packs apart.
    row("a double click's word typed over, Backspaces", oneAtATime,
        {doubleClickAt(14, 2), type(QStringLiteral("k")), backspaces(3), undo, undo, redo});
    row("moves by words, then Delete and Backspaces", oneAtATime,
        {clickAt(2, 1), key(Qt::Key_Right, Qt::ControlModifier, 3), del, backspace, backspace, undo, undo, redoY});
}

void tst_traffic_list::undoStepsAsAPlainEditor()
{
    // After every key the same text, the same cursor and as many steps to undo and redo
    // as in the plain editor: a QPlainTextEdit with the lines listed as the list did
    // before it packed them.
    QFETCH(QList<int>, runs);
    QFETCH(QList<Step>, steps);
    TrafficList list(QStringLiteral("mmo1"), nullptr, 0, 0, 689, 225);
    BlockALine plain;
    setUp(list);
    setUp(plain);
    // Ten clicks of 校验码生成 (btn7), six with "0000" in 发出命令 (eCmd_1), four with
    // frames.
    QStringList lines;
    for (int i = 0; i < 10; ++i)
        lines << checksumTool(i < 6 ? QStringLiteral("0000")
                                    : QStringLiteral("AA 5A 33 44 55 66 00 1E 00 %1 00 14 00 00 00 12 00 00")
                                          .arg(i * 7, 2, 16, QLatin1Char('0')))
                     .trafficLines;
    QCOMPARE(lines.size(), 30);
    appendInRuns(list, lines, runs);
    appendInRuns(plain, lines, runs);
    QVERIFY(list.packCount() > 0);
    // Scrolled to the top, where the clicks land.
    for (QPlainTextEdit *l : {static_cast<QPlainTextEdit *>(&list), static_cast<QPlainTextEdit *>(&plain)})
        l->verticalScrollBar()->setValue(0);

    for (int i = 0; i < steps.size(); ++i) {
        steps.at(i)(list);
        QCoreApplication::processEvents();
        steps.at(i)(plain);
        QCoreApplication::processEvents();
        if (QTest::currentTestFailed())
            return;
        // The step's number leads, so that a difference names the step.
        const auto state = [i](const QPlainTextEdit &l) {
            return QStringList{
                QStringLiteral("step %1").arg(i), l.toPlainText(),
                QStringLiteral("cursor %1, anchor %2").arg(l.textCursor().position()).arg(l.textCursor().anchor()),
                QStringLiteral("undo %1, redo %2")
                    .arg(l.document()->availableUndoSteps())
                    .arg(l.document()->availableRedoSteps())};
        };
        QCOMPARE(state(list), state(plain));
    }
}

void tst_traffic_list::copyGivesTheLines()
{
    // A selection over packed lines copies the lines with their line breaks.
    TrafficList list(QStringLiteral("mmo1"), nullptr, 0, 0, 689, 225);
    setUp(list);
    const QStringList lines = programLines(60, 4);
    appendInRuns(list, lines, {});
    QVERIFY(list.packCount() > 0);
    QTest::keyClick(&list, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&list, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), lines.join(QLatin1Char('\n')));
}

void tst_traffic_list::viewKeepsItsLineWhenTakenApart()
{
    // A selection over packed lines looks as on a list of a block a line, and taking
    // packs apart keeps the same line on top of the view. (The pictures are compared
    // before any jump of the view: after one, either list may stand a fraction of a
    // pixel off, depending on how it was scrolled there.)
    TrafficList list(QStringLiteral("mmo1"), nullptr, 0, 0, 689, 225);
    BlockALine before;
    setUp(list);
    setUp(before);
    // Lines that fit the width, so that the list of a block a line counts its lines
    // right before they are laid out, and scrolling to a line number is the same.
    QStringList lines;
    for (int i = 0; i < 200; ++i)
        lines << QStringLiteral("12:00:%1 Send:AA 5C 00 00 00 12 00 18").arg(i % 60, 2, 10, QLatin1Char('0'))
              << (i % 3 ? QStringLiteral("Ring") : QStringLiteral("Error:2026/12/21 05:00:%1").arg(i % 60));
    appendInRuns(list, lines, {3, 1, 1, 8});
    appendInRuns(before, lines, {3, 1, 1, 8});
    // The blinking cursor is left out of the pictures: its last row of pixels comes
    // and goes with a fraction of a pixel in the view's place.
    list.setCursorWidth(0);
    before.setCursorWidth(0);
    // Each list in turn, as the one in use has the focus.
    const auto use = [](QPlainTextEdit &l, const std::function<void()> &action) {
        l.activateWindow();
        [&] { QVERIFY(QTest::qWaitForWindowActive(&l)); }();
        action();
        QCoreApplication::processEvents();
        return l.grab().toImage();
    };
    const auto select = [](QPlainTextEdit &l) { QTest::keyClick(&l, Qt::Key_Down, Qt::ShiftModifier); };
    QImage shown, shownBefore;
    for (QPlainTextEdit *l : {static_cast<QPlainTextEdit *>(&list), static_cast<QPlainTextEdit *>(&before)})
        QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, QPoint(30, 30));
    for (int i = 0; i < 6; ++i) {
        shown = use(list, [&] { select(list); });
        shownBefore = use(before, [&] { select(before); });
    }
    QCOMPARE(list.textCursor().selectionEnd(), before.textCursor().selectionEnd());
#ifndef Q_OS_WIN
    // Not under Wine: the offscreen platform's font there (Noto Sans CJK, lines of a
    // fractional height) sets the packed lines a pixel off the other list's.
    QCOMPARE(shown, shownBefore);
#endif
    const QPoint middle(300, 100);
    for (const int top : {0, 37, 101}) {
        list.verticalScrollBar()->setValue(top);
        before.verticalScrollBar()->setValue(top);
        QCoreApplication::processEvents();
        const int topPos = list.cursorForPosition(QPoint(2, 2)).position();
        QCOMPARE(topPos, before.cursorForPosition(QPoint(2, 2)).position());
        for (QPlainTextEdit *l : {static_cast<QPlainTextEdit *>(&list), static_cast<QPlainTextEdit *>(&before)}) {
            QTest::mouseDClick(l->viewport(), Qt::LeftButton, {}, middle);
            QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, middle);
        }
        QCOMPARE(list.cursorForPosition(QPoint(2, 2)).position(), topPos);
        QCOMPARE(list.textCursor().selectionStart(), before.textCursor().selectionStart());
        QCOMPARE(list.textCursor().selectionEnd(), before.textCursor().selectionEnd());
    }
    // The first key typed takes every pack apart, and the view stays where it was.
    list.verticalScrollBar()->setValue(263);
    before.verticalScrollBar()->setValue(263);
    QCoreApplication::processEvents();
    const int topPos = list.cursorForPosition(QPoint(2, 2)).position();
    QCOMPARE(topPos, before.cursorForPosition(QPoint(2, 2)).position());
    for (QPlainTextEdit *l : {static_cast<QPlainTextEdit *>(&list), static_cast<QPlainTextEdit *>(&before)}) {
        QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, middle);
        QTest::keyClick(l, Qt::Key_X);
    }
    QCOMPARE(list.cursorForPosition(QPoint(2, 2)).position(), topPos);
    QCOMPARE(before.cursorForPosition(QPoint(2, 2)).position(), topPos);
    QCOMPARE(list.textCursor().position(), before.textCursor().position());
}

void tst_traffic_list::accessibilityShowsEveryLineBreak()
{
    // While an accessibility client is active the accessibility tree shows the lines
    // as it always did, each ended by a line break: the packs are taken apart when it
    // starts, and lines listed meanwhile are not packed.
    TrafficList list(QStringLiteral("mmo1"), nullptr, 0, 0, 689, 225);
    BlockALine before;
    setUp(list);
    setUp(before);
    const QStringList lines = programLines(120, 6);
    appendInRuns(list, lines, {});
    appendInRuns(before, lines, {});
    QVERIFY(list.packCount() > 0);
    QAccessible::setActive(true);
    QCOMPARE(list.packCount(), 0);
    const QStringList more = programLines(50, 7);
    appendInRuns(list, more, {1, 6});
    appendInRuns(before, more, {1, 6});
    QCOMPARE(list.packCount(), 0);
    QAccessibleTextInterface *text = QAccessible::queryAccessibleInterface(&list)->textInterface();
    QAccessibleTextInterface *was = QAccessible::queryAccessibleInterface(&before)->textInterface();
    QVERIFY(text && was);
    QCOMPARE(text->characterCount(), was->characterCount());
    QCOMPARE(text->text(0, text->characterCount()), was->text(0, was->characterCount()));
    QCOMPARE(text->text(0, text->characterCount()), (lines + more).join(QLatin1Char('\n')));
    QAccessible::setActive(false);
    list.appendLines(programLines(30, 8));
    QVERIFY(list.packCount() > 0);
}

void tst_traffic_list::windowSavesTheSameBytes()
{
    // The window's own list, filled by the program as the tick fills it and with a
    // line of the user's own, saves exactly the lines it lists.
    WindowFixture f(QStringLiteral("星KV"));
    f.show();
    ModulePanel &panel = *f.window;
    const QStringList lines = programLines(300, 9);
    for (int i = 0; i < lines.size(); ++i) {
        if (i % 50 == 7)
            panel.addTrafficLines(lines.mid(i, 5));
        else if (i % 50 < 7 || i % 50 > 11)
            panel.addTrafficLine(lines.at(i));
    }
    QVERIFY(f.window->mmo1->packCount() > 0);
    QTest::mouseClick(f.window->mmo1->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::keyClick(f.window->mmo1, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(f.window->mmo1, Qt::Key_Return);
    for (const QChar c : QStringLiteral("用户的一行")) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(f.window->mmo1, &press);
    }
    panel.addTrafficLine(lines.first());
    const QStringList listed = f.window->trafficLines();
    const QStringList expected = lines + QStringList{QStringLiteral("用户的一行"), lines.first()};
    QCOMPARE(listed, expected);
    QTest::mouseClick(f.window->btn5, Qt::LeftButton);
    QTRY_VERIFY(f.window->statusMessage().startsWith(QStringLiteral("数据已经保存在：")));
    QFile saved(f.appPath + QStringLiteral("DataSave.txt"));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), gbkLines(listed));
    QVERIFY(f.boxes.isEmpty());
}

QTEST_MAIN(tst_traffic_list)
#include "tst_traffic_list.moc"
