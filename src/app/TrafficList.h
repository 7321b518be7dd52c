#pragma once
#include <QAccessible>
#include <QElapsedTimer>
#include <QList>
#include <QPlainTextEdit>
#include <QStringList>

// The traffic list: plain text the user may also type into, to which the program
// appends lines at the end. Lines appended together are laid out only as far as they
// come into view, so a burst of long replies costs the shaping of one screenful. The
// view follows the end while it stands at the end, as the classic memo does.
//
// A short line costs the text document far more in bookkeeping (its block, fragments
// and layout) than in text, so the program's short lines are held several to a block
// (a pack), separated by line separators: the plain text, and so every line and the
// save, is the same as with a block a line. Wherever the user meets the list (the
// cursor, the selection and the pointer, and what is in view while selecting), its
// packs are first taken apart into a block a line, so that every key, click and
// selection acts on the lines exactly as it always did. Taking a pack apart is no edit
// of the user's and leaves nothing to undo; so before the user's first edit every pack
// is taken apart, and packs stand only while there is nothing to undo or redo: the next
// lines the program lists forget the history anyway. While an accessibility client is
// active the program's lines get a block each, as the accessibility tree shows a line
// separator as it is.
//
// Which of the user's keys make one undo step depends on where the document keeps the
// characters: Qt merges Backspaces, Deletes and typing that follow each other only
// when the characters they take or add lie one after the other in the document's text
// store, which only grows. A pack is taken apart where it stands in that store, so the
// user's keys make the very undo steps they make in the list of a block a line.
class TrafficList : public QPlainTextEdit, public QAccessible::ActivationObserver {
    Q_OBJECT
public:
    TrafficList(const QString &name, QWidget *parent, int x, int y, int w, int h);
    ~TrafficList() override;

    // Appends each line after the list's last one, in order, in one edit that no undo
    // takes back.
    void appendLines(const QStringList &lines);
    // Every line, the user's own included, as the plain text has them; none for an
    // empty list.
    QStringList lines() const;
    // The same lines as one text, separated by '\n'; empty for an empty list.
    QString text() const;
    // The document's own text, its separators not yet made line breaks: quicker to
    // take from the list, for a conversion elsewhere (gbkTextLines).
    QString rawText() const;

    // Program lines in one block at most, and the longest line that shares a block.
    static constexpr int kPackLines = 8;
    static constexpr int kPackChars = 1024;
    static constexpr int kShortLine = 256;
    // The number of blocks that hold more than one of the program's lines.
    int packCount() const;

    void accessibilityActiveChanged(bool active) override;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void inputMethodEvent(QInputMethodEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void wheelEvent(QWheelEvent *e) override;
    void dropEvent(QDropEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;

private:
    // Takes apart the packs the user's next action may touch: those of the cursor, the
    // selection's ends and the blocks beside them, and the block at the pointer.
    void unpackAround(const QPoint *pointer = nullptr);
    // ... and, while there is a selection, those in view.
    void unpackInView();
    void unpack(QList<QTextBlock> blocks);
    // Takes every pack apart, before an edit of the user's.
    void takeApartAll();
    // Makes the line separators at these positions, from the last to the first, block
    // ends, in one edit that leaves nothing to undo.
    void breakAt(const QList<int> &at);
    void takeNeighbours(const QTextBlock &block, QList<QTextBlock> &into) const;
    // The line at the top of the view, by the position of its first character, to be
    // shown on top again after packs above it or under it were taken apart.
    struct TopLine {
        int position;
        bool atEnd; // the view follows the end
    };
    TopLine topLine() const;
    void showOnTop(const TopLine &top);
    void deleteSelection();
    // Where the first pack may stand: no block before it holds one; -1 when none does.
    int m_packsFrom = -1;
    bool m_unpackQueued = false;
    bool m_accessible = false; // an accessibility client is active
    // What a drag with the left button selects: characters, or after a double or
    // triple click whole words or lines.
    enum class DragUnit { Character, Word, Line };
    DragUnit m_dragUnit = DragUnit::Character;
    bool m_mayDrag = false; // the left button went down inside the selection
    QElapsedTimer m_lastDoubleClick;
};
