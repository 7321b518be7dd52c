#pragma once
#include "controls/AssetDrawing.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QString>
#include <QVector>
#include <QWidget>

// The program's font: 宋体 at a pixel height. Substitutes are registered by
// installFontSubstitutes() so the layout holds where SimSun is not installed.
QFont uiFont(int pixelSize, bool bold = false);
void installFontSubstitutes();

// A window of one size that cannot be resized or maximised. On Windows the window also
// has no resizing frame, from which the system (and Wine, for a window manager) learns
// the size is fixed; a window manager would otherwise maximise it into an empty area.
// Call before the window is first shown.
void setFixedWindowSize(QWidget *window, const QSize &size);

// Makes Shift+F10 open the context menu of the control that has the focus, as the
// Menu key does: the key becomes a keyboard context menu request at that control (at
// its text cursor, else its middle), which its parents get when it has no menu of its
// own. Installed once for the whole application; later calls do nothing.
void installContextMenuKey();

// Sets the colour of a control's text.
void setTextColor(QWidget *w, const QColor &c);

// A tooltip that shows a text as it stands. Qt reads a tooltip as markup when its
// first line looks like markup (a path or a device name may); such a text is given
// escaped, its line breaks kept, and any other text as it is.
QString plainToolTip(const QString &text);
// Sets a control's tooltip to show the text as it stands; assistive tools read the
// text itself as the control's description.
void setPlainToolTip(QWidget *w, const QString &text);

// Gives a picture the image role for assistive tools and a name that says what it
// shows. Every Picture has the image role; other widgets get it here.
void describePicture(QWidget *picture, const QString &meaning);

// The hint of a control: kept as its own value and shown on hover as the tooltip.
void setHint(QWidget *w, const QString &hint);
QString hintOf(const QWidget *w);

// A label that grows to its text like a classic auto-size label, unless fixed.
// A maximum width keeps a long text inside its group: beyond it a shorter form of the
// text is shown when one is given (else the text is elided in the middle), and the
// whole text is shown on hover, above the hint. A fixed label keeps every glyph of
// its text inside itself, also in a substitute font with a taller line.
class AutoLabel : public QLabel {
    Q_OBJECT
public:
    AutoLabel(const QString &name, const QString &text, QWidget *parent, int x, int y, int w, int h,
              bool autoSize = true);
    void setText(const QString &text);
    void setText(const QString &text, const QString &shortText);
    QString text() const { return m_text; }
    void setMaxAutoWidth(int w)
    {
        m_maxWidth = w;
        fit();
    }
    // Lays the text out again, e.g. after its hint changed.
    void refit() { fit(); }
    // While deferred, the text is set but not measured: the label keeps its size and
    // place until fitting is no longer deferred (for a window not yet shown, whose
    // fonts would otherwise be loaded for nothing).
    void setFitDeferred(bool deferred);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *e) override;
    void changeEvent(QEvent *e) override;
    void paintEvent(QPaintEvent *e) override;

private:
    void fit();
    void keepInkInside();
    QString m_text;
    QString m_shortText;
    bool m_autoSize;
    bool m_fitDeferred = false;
    int m_maxWidth = 0;
    int m_inkBaseline = -1; // the baseline that keeps the ink inside, or -1
};

// Makes a caption the label of its field, and names the field after the caption
// (without its closing colon): assistive tools read "组网ID" for the field, not the
// group around it.
void nameAfterCaption(QWidget *field, AutoLabel *caption);

// A group box drawn the classic way: the frame line runs through the middle of the
// caption, which stands on the frame near the left. Assistive tools read its caption
// as its name, also for a group inside another.
class GroupBox : public QGroupBox {
    Q_OBJECT
public:
    GroupBox(const QString &name, const QString &caption, QWidget *parent, int x, int y, int w, int h);
    // Height of the frame line below the top edge.
    static constexpr int kFrameTop = 8;

protected:
    void paintEvent(QPaintEvent *e) override;
};

// A group box holding a column of radio buttons, one of them selected.
class RadioGroup : public GroupBox {
    Q_OBJECT
public:
    RadioGroup(const QString &name, const QString &caption, const QStringList &items, int selected, QWidget *parent,
               int x, int y, int w, int h);
    int itemIndex() const;
    void setItemIndex(int index);
    QString itemText(int index) const;
    QRadioButton *button(int index) const { return m_buttons.value(index); }
    int count() const { return int(m_buttons.size()); }

signals:
    void itemIndexChanged(int index);

private:
    void updateTabStops();
    QButtonGroup m_group;
    QVector<QRadioButton *> m_buttons;
};

// The size an SVG drawing gives itself (its width and height, else its view box),
// read from its opening element only; invalid when that element does not tell it
// in plain numbers, or the file is missing or not SVG.
QSize svgOwnSize(const QString &path);

// A picture from the compiled-in assets, stretched to the element or drawn at its
// own size from the top-left corner. The drawing is read when it is first painted:
// a hidden window costs nothing for its pictures until it is shown.
class Picture : public QWidget {
    Q_OBJECT
public:
    Picture(const QString &name, const QString &asset, QWidget *parent, int x, int y, int w, int h,
            bool stretch = true);
    QSize pictureSize() const;
    QString asset() const { return m_asset; }
    // Reads the drawing now rather than at the first paint.
    void load() const { m_drawing.load(); }

signals:
    void clicked();
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    const AssetDrawing &drawing() const { return m_drawing; }

private:
    QString m_asset;
    AssetDrawing m_drawing;
    bool m_stretch;
};

// Status bar with numbered panels of fixed widths; the last one takes the rest.
class StatusBar : public QWidget {
    Q_OBJECT
public:
    StatusBar(const QString &name, const QVector<int> &widths, QWidget *parent, int x, int y, int w, int h);
    QString panelText(int index) const;
    // Where the whole text does not fit its panel, shortText is shown instead when one
    // is given; the whole text is then shown on hover.
    void setPanelText(int index, const QString &text, const QString &shortText = QString());
    int panelCount() const { return int(m_panels.size()); }
    QLabel *panel(int index) const { return m_panels.value(index); }

private:
    QVector<QLabel *> m_panels;
    QStringList m_texts;
};

// Places a widget and names it.
template <class W> W *place(W *w, const QString &name, int x, int y, int width, int height)
{
    w->setObjectName(name);
    w->setGeometry(x, y, width, height);
    return w;
}

class QLineEdit;

// The byte ruler above a command field: the numbers 1 to 18 of the picture are
// stretched and shifted so that each stands above its byte of a spaced hex text in
// the field's own font, whatever font the system substitutes.
class ByteRuler : public Picture {
    Q_OBJECT
public:
    ByteRuler(const QString &name, const QString &asset, QWidget *parent, int x, int y, int w, int h, QLineEdit *field);
    // Left edge of the first byte relative to this element, and the pitch of one byte.
    qreal firstByteX() const;
    qreal bytePitch() const;

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    QLineEdit *m_field;
    // The first byte's place, measured with a probe field once for each font, frame
    // and size of the field.
    mutable qreal m_firstByteX = 0;
    mutable QString m_measuredFor;
};
