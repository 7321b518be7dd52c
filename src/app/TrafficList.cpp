#include "app/TrafficList.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

namespace {

constexpr QChar kLineSeparator = QChar(QChar::LineSeparator);

// A block's user state is the number of the program's lines it holds as a pack, or
// -1 (the document's own default) for any other block.
int packLines(const QTextBlock &block)
{
    return block.isValid() ? qMax(0, block.userState()) : 0;
}

// Keys that may change the text: typing, Enter, Backspace and Delete with their word and
// line forms, cutting and pasting, and the keys that set a line's direction. Undo and
// redo are left out: while any pack stands there is nothing to undo or redo.
bool mayEdit(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Direction_L:
    case Qt::Key_Direction_R:
        return true;
    default:
        break;
    }
    static const QKeySequence::StandardKey edits[] = {QKeySequence::InsertParagraphSeparator,
                                                      QKeySequence::InsertLineSeparator,
                                                      QKeySequence::Delete,
                                                      QKeySequence::Backspace,
                                                      QKeySequence::DeleteStartOfWord,
                                                      QKeySequence::DeleteEndOfWord,
                                                      QKeySequence::DeleteEndOfLine,
                                                      QKeySequence::DeleteCompleteLine,
                                                      QKeySequence::Paste,
                                                      QKeySequence::Cut};
    for (const QKeySequence::StandardKey k : edits)
        if (e->matches(k))
            return true;
    if (e->text().isEmpty())
        return false;
    const QChar c = e->text().at(0);
    return c.isPrint() || c == QLatin1Char('\t') || c.isSurrogate() || c.category() == QChar::Other_Format
        || c.category() == QChar::Other_PrivateUse;
}

// Moves whose end depends on where blocks end: by words and to either end of a block.
// Every other move (by character, line or page, to either end of the list) acts on a
// pack's lines exactly as on blocks of their own.
bool movesByBlocks(QKeyEvent *e)
{
    static const QKeySequence::StandardKey moves[] = {
        QKeySequence::MoveToNextWord,     QKeySequence::MoveToPreviousWord, QKeySequence::SelectNextWord,
        QKeySequence::SelectPreviousWord, QKeySequence::MoveToStartOfBlock, QKeySequence::MoveToEndOfBlock,
        QKeySequence::SelectStartOfBlock, QKeySequence::SelectEndOfBlock};
    for (const QKeySequence::StandardKey k : moves)
        if (e->matches(k))
            return true;
    return false;
}

} // namespace

TrafficList::TrafficList(const QString &name, QWidget *parent, int x, int y, int w, int h) : QPlainTextEdit(parent)
{
    setObjectName(name);
    setGeometry(x, y, w, h);
    m_accessible = QAccessible::isActive();
    QAccessible::installActivationObserver(this);
    // A selection drawn over packs in view: they are taken apart before it is painted
    // again (this covers selections that grow by themselves, as while dragging beyond
    // the edge).
    connect(this, &QPlainTextEdit::selectionChanged, this, [this] {
        if (m_unpackQueued || !textCursor().hasSelection())
            return;
        m_unpackQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_unpackQueued = false;
                unpackInView();
            },
            Qt::QueuedConnection);
    });
    // A change that is none of the list's own (clearing it) may move the packs ahead.
    connect(document(), &QTextDocument::contentsChange, this, [this](int from, int, int) {
        if (m_packsFrom > from)
            m_packsFrom = from;
    });
}

TrafficList::~TrafficList()
{
    QAccessible::removeActivationObserver(this);
}

void TrafficList::appendLines(const QStringList &lines)
{
    if (lines.isEmpty())
        return;
    QScrollBar *bar = verticalScrollBar();
    const bool atEnd = bar->value() >= bar->maximum();
    QTextDocument *doc = document();
    const bool pack = !m_accessible;
    const bool empty = doc->isEmpty();
    QTextBlock last = doc->lastBlock();

    // The lines in the block being filled, 0 when it is no pack to add to; the first
    // entry of states is the last block's state afterwards, each further one that of
    // a new block.
    int count = empty ? 0 : packLines(last);
    int chars = count ? last.length() - 1 : 0;
    if (count > 0 && last.text().count(kLineSeparator) != count - 1)
        count = 0; // not as the program left it
    QList<int> states{empty ? -1 : last.userState()};
    QString text;
    bool fresh = empty;
    for (const QString &line : lines) {
        const bool small = pack && line.size() <= kShortLine;
        if (fresh) {
            fresh = false;
            count = small ? 1 : 0;
            chars = int(line.size());
            states.back() = small ? 1 : -1;
        } else if (small && count > 0 && count < kPackLines && chars + 1 + line.size() <= kPackChars) {
            text += kLineSeparator;
            ++count;
            chars += 1 + int(line.size());
            states.back() = count;
        } else {
            text += QLatin1Char('\n');
            count = small ? 1 : 0;
            chars = int(line.size());
            states.append(small ? 1 : -1);
        }
        text += line;
    }

    // The program's lines are not the user's edits: an undo must never take one away,
    // and the list's history would otherwise grow with every line. Undo keeps what the
    // user typed since the last line came.
    const int first = last.blockNumber();
    doc->setUndoRedoEnabled(false);
    QTextCursor c(doc);
    c.movePosition(QTextCursor::End);
    c.insertText(text);
    doc->setUndoRedoEnabled(true);

    QTextBlock b = doc->findBlockByNumber(first);
    if (m_packsFrom < 0 && std::any_of(states.cbegin(), states.cend(), [](int state) { return state > 0; }))
        m_packsFrom = b.position();
    for (const int state : std::as_const(states)) {
        b.setUserState(state);
        // Lines added in one edit of several blocks are laid out as they come into
        // view; a pack is laid out now, so that the view counts its lines as they are.
        if (states.size() > 2 && state > 1)
            doc->documentLayout()->blockBoundingRect(b);
        b = b.next();
    }
    if (atEnd)
        bar->setValue(bar->maximum());
}

QStringList TrafficList::lines() const
{
    const QString all = text();
    return all.isEmpty() ? QStringList() : all.split(QLatin1Char('\n'));
}

QString TrafficList::text() const
{
    // The document's plain text: a line break inside a block (a pack's, or one the user
    // typed with Shift+Enter) ends a line too.
    return document()->isEmpty() ? QString() : toPlainText();
}

QString TrafficList::rawText() const
{
    return document()->isEmpty() ? QString() : document()->toRawText();
}

int TrafficList::packCount() const
{
    int n = 0;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
        if (packLines(b) > 1)
            ++n;
    return n;
}

void TrafficList::takeNeighbours(const QTextBlock &block, QList<QTextBlock> &into) const
{
    into << block.previous() << block << block.next();
}

void TrafficList::unpackAround(const QPoint *pointer)
{
    QTextDocument *doc = document();
    const QTextCursor c = textCursor();
    QList<QTextBlock> blocks;
    takeNeighbours(doc->findBlock(c.selectionStart()), blocks);
    takeNeighbours(doc->findBlock(c.selectionEnd()), blocks);
    if (pointer)
        takeNeighbours(cursorForPosition(*pointer).block(), blocks);
    unpack(blocks);
}

void TrafficList::unpackInView()
{
    // A selection's highlight at the end of a line differs a little between a block's
    // end and a line separator.
    const QTextCursor c = textCursor();
    if (!c.hasSelection())
        return;
    const QPointF offset = contentOffset();
    const int bottom = viewport()->height();
    QList<QTextBlock> blocks;
    for (QTextBlock b = firstVisibleBlock(); b.isValid(); b = b.next()) {
        if (blockBoundingGeometry(b).translated(offset).top() > bottom)
            break;
        if (b.position() < c.selectionEnd() && b.position() + b.length() > c.selectionStart())
            blocks << b;
    }
    unpack(blocks);
}

void TrafficList::breakAt(const QList<int> &at)
{
    // Each separator is replaced where it stands, so every line's characters stay where
    // appendLines() put them in the document's text store, one after the other, and
    // what follows a line's end there is a separator (the one taken out, or a block
    // end), never a line's text nor what the user types later. Such is the store of the
    // list of a block a line, so the user's keys merge into the same undo steps as
    // there. The undo history stays on: with it off, the document counts the separators
    // taken out as lost text and, past a count, packs its store, joining what the user
    // typed into a line before to the line's characters; the list of a block a line
    // never does that. What this edit left on the history is cleared.
    QTextDocument *doc = document();
    const bool modified = doc->isModified();
    QTextCursor c(doc);
    c.beginEditBlock();
    for (const int p : at) {
        c.setPosition(p + 1);
        c.insertBlock();
        c.setPosition(p);
        c.setPosition(p + 1, QTextCursor::KeepAnchor);
        c.removeSelectedText();
    }
    c.endEditBlock();
    doc->clearUndoRedoStacks();
    if (!modified)
        doc->setModified(false);
}

void TrafficList::unpack(QList<QTextBlock> blocks)
{
    // Each pack's line separators become block ends, from the last to the first: the
    // text keeps its length, so every position (the user's cursor and selection too)
    // stays where it is.
    QList<int> at;
    for (QTextBlock &b : blocks) {
        const int n = packLines(b);
        if (n == 0)
            continue;
        b.setUserState(-1);
        if (n == 1)
            continue;
        const QString t = b.text();
        for (qsizetype i = 0; i < t.size(); ++i)
            if (t.at(i) == kLineSeparator)
                at.append(b.position() + int(i));
    }
    if (at.isEmpty())
        return;
    std::sort(at.begin(), at.end(), std::greater<int>());
    at.erase(std::unique(at.begin(), at.end()), at.end());

    const TopLine top = topLine();
    QTextDocument *doc = document();
    breakAt(at);

    // The new blocks are laid out at once (a few short lines each), so that the view
    // counts the lines above its top as they are.
    QAbstractTextDocumentLayout *layout = doc->documentLayout();
    const QTextBlock end = doc->findBlock(at.first() + 1);
    for (QTextBlock b = doc->findBlock(at.last()); b.isValid(); b = b.next()) {
        layout->blockBoundingRect(b);
        if (b == end)
            break;
    }
    showOnTop(top);
}

void TrafficList::takeApartAll()
{
    if (m_packsFrom < 0)
        return;
    QTextDocument *doc = document();
    QList<QTextBlock> packs;
    for (QTextBlock b = doc->findBlock(m_packsFrom); b.isValid(); b = b.next()) {
        const int n = packLines(b);
        if (n > 0)
            b.setUserState(-1);
        if (n > 1)
            packs << b;
    }
    m_packsFrom = -1;
    if (packs.isEmpty())
        return;

    // Every separator, from the last to the first.
    QList<int> at;
    for (qsizetype k = packs.size(); k-- > 0;) {
        const int start = packs.at(k).position();
        const QString text = packs.at(k).text();
        for (qsizetype i = text.size(); i-- > 0;)
            if (text.at(i) == kLineSeparator)
                at.append(start + int(i));
    }
    const TopLine top = topLine();
    breakAt(at);
    showOnTop(top);
}

TrafficList::TopLine TrafficList::topLine() const
{
    QScrollBar *bar = verticalScrollBar();
    const QTextBlock top = firstVisibleBlock();
    TopLine t{top.position(), bar->value() >= bar->maximum()};
    if (const QTextLayout *l = top.layout()) {
        const int line = bar->value() - top.firstLineNumber();
        if (line > 0 && line < l->lineCount())
            t.position += l->lineAt(line).textStart();
    }
    return t;
}

void TrafficList::showOnTop(const TopLine &top)
{
    QScrollBar *bar = verticalScrollBar();
    if (top.atEnd) {
        bar->setValue(bar->maximum());
        return;
    }
    const QTextBlock b = document()->findBlock(top.position);
    document()->documentLayout()->blockBoundingRect(b);
    const QTextLine line = b.layout()->lineForTextPosition(top.position - b.position());
    bar->setValue(b.firstLineNumber() + (line.isValid() ? line.lineNumber() : 0));
}

void TrafficList::accessibilityActiveChanged(bool active)
{
    m_accessible = active;
    if (active)
        takeApartAll();
}

void TrafficList::keyPressEvent(QKeyEvent *e)
{
    if (mayEdit(e))
        takeApartAll();
    else if (movesByBlocks(e))
        unpackAround();
    QPlainTextEdit::keyPressEvent(e);
    unpackInView();
}

void TrafficList::inputMethodEvent(QInputMethodEvent *e)
{
    if (!e->commitString().isEmpty() || !e->preeditString().isEmpty() || e->replacementLength() != 0)
        takeApartAll();
    QPlainTextEdit::inputMethodEvent(e);
}

void TrafficList::mousePressEvent(QMouseEvent *e)
{
    // A press soon after a double click selects the whole line; the middle button
    // pastes where it is pressed.
    const bool triple =
        m_lastDoubleClick.isValid() && m_lastDoubleClick.elapsed() < QApplication::doubleClickInterval();
    m_dragUnit = triple ? DragUnit::Line : DragUnit::Character;
    m_mayDrag = false;
    if (e->button() == Qt::MiddleButton) {
        takeApartAll();
    } else if (triple) {
        const QPoint at = e->position().toPoint();
        unpackAround(&at);
    } else if (e->button() == Qt::LeftButton && textCursor().hasSelection()) {
        // A press inside the selection may start dragging it away.
        const int pos = cursorForPosition(e->position().toPoint()).position();
        m_mayDrag = pos >= textCursor().selectionStart() && pos <= textCursor().selectionEnd();
    }
    QPlainTextEdit::mousePressEvent(e);
}

void TrafficList::mouseDoubleClickEvent(QMouseEvent *e)
{
    const QPoint at = e->position().toPoint();
    unpackAround(&at);
    m_lastDoubleClick.start();
    m_dragUnit = DragUnit::Word;
    QPlainTextEdit::mouseDoubleClickEvent(e);
}

void TrafficList::mouseMoveEvent(QMouseEvent *e)
{
    // A selection made by words or lines grows by the units at the pointer.
    if ((e->buttons() & Qt::LeftButton) && m_dragUnit != DragUnit::Character) {
        const QPoint at = e->position().toPoint();
        unpackAround(&at);
    }
    // Dragging the selection away moves it, which is an edit.
    if ((e->buttons() & Qt::LeftButton) && m_mayDrag)
        takeApartAll();
    QPlainTextEdit::mouseMoveEvent(e);
}

void TrafficList::mouseReleaseEvent(QMouseEvent *e)
{
    m_mayDrag = false;
    QPlainTextEdit::mouseReleaseEvent(e);
}

void TrafficList::wheelEvent(QWheelEvent *e)
{
    QPlainTextEdit::wheelEvent(e);
    unpackInView();
}

void TrafficList::dropEvent(QDropEvent *e)
{
    takeApartAll();
    QPlainTextEdit::dropEvent(e);
}

void TrafficList::contextMenuEvent(QContextMenuEvent *e)
{
    // The menu's edits take the packs apart first; undo, redo, copy and select all act
    // as they are.
    QMenu *menu = createStandardContextMenu(e->pos());
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (QAction *a : menu->actions()) {
        const QString name = a->objectName();
        void (TrafficList::*edit)() = nullptr;
        if (name == QLatin1String("edit-cut"))
            edit = &TrafficList::cut;
        else if (name == QLatin1String("edit-paste"))
            edit = &TrafficList::paste;
        else if (name == QLatin1String("edit-delete"))
            edit = &TrafficList::deleteSelection;
        if (!edit)
            continue;
        QObject::disconnect(a, &QAction::triggered, nullptr, nullptr);
        connect(a, &QAction::triggered, this, [this, edit] {
            takeApartAll();
            (this->*edit)();
        });
    }
    menu->popup(e->globalPos());
}

void TrafficList::deleteSelection()
{
    if (isReadOnly())
        return;
    QTextCursor c = textCursor();
    c.removeSelectedText();
}
