#include "controls/Widgets.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QEvent>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTextDocument>
#include <QXmlStreamReader>

QFont uiFont(int pixelSize, bool bold)
{
    QFont f(QStringLiteral("SimSun"));
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    f.setStyleHint(QFont::Serif);
    return f;
}

void installFontSubstitutes()
{
    // The Mono CJK face comes first: like 宋体 it has half-width ASCII glyphs of a
    // fixed advance, so hex text lines up under the byte ruler and fits its fields.
    const QStringList substitutes = {QStringLiteral("Noto Sans Mono CJK SC"), QStringLiteral("Noto Serif CJK SC"),
                                     QStringLiteral("Noto Sans CJK SC"),      QStringLiteral("WenQuanYi Zen Hei Mono"),
                                     QStringLiteral("WenQuanYi Zen Hei"),     QStringLiteral("Source Han Sans SC")};
    for (const QString &family :
         {QStringLiteral("SimSun"), QStringLiteral("宋体"), QStringLiteral("NSimSun"), QStringLiteral("新宋体")})
        QFont::insertSubstitutions(family, substitutes);
    // The pictures name one family (Qt's SVG renderer takes no list of fall-backs):
    // the CJK face the package depends on, or the alternatives it accepts instead.
    // The pictures of the main window (the byte ruler, the module boards) carry Latin
    // text only and name the Mono face the controls use: a second face of the same
    // font file would be opened (and its tables read into memory) for them alone.
    QFont::insertSubstitutions(QStringLiteral("Noto Sans CJK SC"),
                               {QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("WenQuanYi Micro Hei")});
    QFont::insertSubstitutions(QStringLiteral("Noto Sans Mono CJK SC"),
                               {QStringLiteral("WenQuanYi Zen Hei Mono"), QStringLiteral("WenQuanYi Zen Hei"),
                                QStringLiteral("WenQuanYi Micro Hei")});
}

void setFixedWindowSize(QWidget *window, const QSize &size)
{
#ifdef Q_OS_WIN
    // A thin frame instead of the resizing one; Qt leaves out the maximise button of
    // a window whose least and greatest sizes are the same.
    // Changing a flag hides a shown window: only a window that lacks it gets it.
    if (!window->windowFlags().testFlag(Qt::MSWindowsFixedSizeDialogHint))
        window->setWindowFlag(Qt::MSWindowsFixedSizeDialogHint, true);
#endif
    window->setFixedSize(size);
}

namespace {

// Turns Shift+F10 at the focus widget into the request the Menu key makes there.
class ContextMenuKey : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() != Qt::Key_F10 || (key->modifiers() & ~Qt::KeypadModifier) != Qt::ShiftModifier)
            return false;
        // A key passes on to the parents of a control that ignores it: it is taken
        // once, at the control with the focus. A popup that is open keeps its keys.
        QWidget *focus = QApplication::focusWidget();
        if (!focus || watched != focus || QApplication::activePopupWidget())
            return false;
        const QRect cursor = focus->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        const QPoint pos =
            cursor.isValid() && focus->rect().contains(cursor.center()) ? cursor.center() : focus->rect().center();
        QContextMenuEvent request(QContextMenuEvent::Keyboard, pos, focus->mapToGlobal(pos), Qt::NoModifier);
        QCoreApplication::sendEvent(focus, &request);
        return true;
    }
};

} // namespace

void installContextMenuKey()
{
    static QPointer<ContextMenuKey> filter;
    if (filter || !qApp)
        return;
    filter = new ContextMenuKey(qApp);
    qApp->installEventFilter(filter);
}

void setTextColor(QWidget *w, const QColor &c)
{
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, c);
    w->setPalette(p);
}

QString plainToolTip(const QString &text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    QString lines = text;
    lines.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return QStringLiteral("<p style='white-space:pre'>") + lines.toHtmlEscaped() + QStringLiteral("</p>");
}

void setPlainToolTip(QWidget *w, const QString &text)
{
    w->setToolTip(plainToolTip(text));
    w->setAccessibleDescription(text);
}

namespace {

const char kPictureProperty[] = "yfPicture";

// A drop-down list. Qt's own interface for it takes the current item as the name on
// Unix, even where the list has a name of its own, and leaves the caption to the
// label relation; this one gives the name where there is one (else the item, as
// Qt's) and the item as the value, and otherwise does what Qt's does: its list as
// its child, opening and closing as its actions.
class NamedComboBoxAccessible : public QAccessibleWidget {
public:
    explicit NamedComboBoxAccessible(QComboBox *box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override
    {
        const QString item = box()->isEditable() ? box()->lineEdit()->text() : box()->currentText();
        if (t == QAccessible::Value)
            return item;
        if (t == QAccessible::Name)
            return box()->accessibleName().isEmpty() ? item : box()->accessibleName();
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return box()->isEditable() ? 2 : 1; }
    QAccessibleInterface *child(int index) const override
    {
        if (index == 0)
            return QAccessible::queryAccessibleInterface(box()->view());
        if (index == 1 && box()->isEditable())
            return QAccessible::queryAccessibleInterface(box()->lineEdit());
        return nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (!child)
            return -1;
        if (child->object() == box()->view())
            return 0;
        return box()->isEditable() && child->object() == box()->lineEdit() ? 1 : -1;
    }
    QStringList actionNames() const override
    {
        return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString &action) override
    {
        if (action != showMenuAction() && action != pressAction()) {
            QAccessibleWidget::doAction(action);
            return;
        }
        if (box()->view()->isVisible())
            box()->hidePopup();
        else
            box()->showPopup();
    }

private:
    QComboBox *box() const { return static_cast<QComboBox *>(widget()); }
};

// Widgets marked as pictures are images to assistive tools; drop-down lists keep
// their names.
QAccessibleInterface *ownAccessible(const QString &, QObject *object)
{
    auto *w = qobject_cast<QWidget *>(object);
    if (!w)
        return nullptr;
    if (w->property(kPictureProperty).toBool())
        return new QAccessibleWidget(w, QAccessible::Graphic);
    if (auto *box = qobject_cast<QComboBox *>(w))
        return new NamedComboBoxAccessible(box);
    return nullptr;
}

void installAccessibleFactory()
{
    static const bool installed = [] {
        QAccessible::installFactory(ownAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

void markAsPicture(QWidget *w)
{
    installAccessibleFactory();
    w->setProperty(kPictureProperty, true);
}

} // namespace

void describePicture(QWidget *picture, const QString &meaning)
{
    markAsPicture(picture);
    picture->setAccessibleName(meaning);
}

void nameAfterCaption(QWidget *field, AutoLabel *caption)
{
    QString name = caption->text().trimmed();
    while (name.endsWith(QLatin1Char(':')) || name.endsWith(QChar(0xFF1A))) // ':' or '：'
        name.chop(1);
    caption->setBuddy(field);
    installAccessibleFactory();
    field->setAccessibleName(name);
}

void setHint(QWidget *w, const QString &hint)
{
    w->setProperty("hint", hint);
    setPlainToolTip(w, hint);
}

QString hintOf(const QWidget *w)
{
    return w->property("hint").toString();
}

AutoLabel::AutoLabel(const QString &name, const QString &text, QWidget *parent, int x, int y, int w, int h,
                     bool autoSize)
    : QLabel(parent), m_autoSize(autoSize)
{
    setObjectName(name);
    setGeometry(x, y, w, h);
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | (autoSize ? Qt::AlignTop : Qt::AlignVCenter));
    setText(text);
}

void AutoLabel::setText(const QString &text)
{
    setText(text, QString());
}

void AutoLabel::setText(const QString &text, const QString &shortText)
{
    // The tick sets the port label ten times a second; the same text costs nothing.
    if (text == m_text && shortText == m_shortText)
        return;
    m_text = text;
    m_shortText = shortText;
    fit();
}

void AutoLabel::setFitDeferred(bool deferred)
{
    m_fitDeferred = deferred;
    fit();
}

void AutoLabel::fit()
{
    if (m_fitDeferred) {
        QLabel::setText(m_text);
        return;
    }
    const QFontMetrics fm(font());
    QString shown = m_text;
    if (m_autoSize) {
        int width = fm.horizontalAdvance(m_text);
        if (m_maxWidth > 0 && width > m_maxWidth) {
            if (!m_shortText.isEmpty()) {
                shown = m_shortText;
                width = fm.horizontalAdvance(shown);
            }
            if (width > m_maxWidth) {
                shown = fm.elidedText(shown, Qt::ElideMiddle, m_maxWidth);
                width = m_maxWidth;
            }
            const QString hint = hintOf(this);
            setPlainToolTip(this, hint.isEmpty() ? m_text : m_text + QLatin1Char('\n') + hint);
        } else if (m_maxWidth > 0) {
            setPlainToolTip(this, hintOf(this));
        }
        resize(qMax(width, 1), qMax(fm.height(), height()));
    }
    QLabel::setText(shown);
    keepInkInside();
}

void AutoLabel::keepInkInside()
{
    // A fixed label whose font has a taller line than the element (a substitute for
    // 宋体) centres the ink of its text rather than the line, so that glyphs reaching
    // far below the baseline (the underscore and the tail of Q in QD_47A) or far
    // above it stay inside. Where the line fits, the text sits as it always did.
    const QFontMetricsF fm(font());
    m_inkBaseline = -1;
    if (!m_autoSize && fm.height() > height() && !m_text.isEmpty()) {
        const QRectF ink = fm.tightBoundingRect(m_text);
        m_inkBaseline = qRound((height() - ink.height()) / 2 - ink.top());
    }
    update();
}

void AutoLabel::paintEvent(QPaintEvent *e)
{
    if (m_inkBaseline < 0) {
        QLabel::paintEvent(e);
        return;
    }
    QPainter p(this);
    p.setPen(palette().color(isEnabled() ? QPalette::Normal : QPalette::Disabled, foregroundRole()));
    p.drawText(QPoint(0, m_inkBaseline), m_text);
}

void AutoLabel::changeEvent(QEvent *e)
{
    QLabel::changeEvent(e);
    if (e->type() == QEvent::FontChange)
        fit();
}

void AutoLabel::mouseReleaseEvent(QMouseEvent *e)
{
    QLabel::mouseReleaseEvent(e);
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        emit clicked();
}

GroupBox::GroupBox(const QString &name, const QString &caption, QWidget *parent, int x, int y, int w, int h)
    : QGroupBox(caption, parent)
{
    setObjectName(name);
    setGeometry(x, y, w, h);
    // Named by its own caption: Qt would name a group inside another group after the
    // outer one's title (波特率选择 and USB模式 would both read "端口操作").
    setAccessibleName(caption);
}

void GroupBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // An etched frame: a dark line with a light one inside it.
    const QRect box = rect().adjusted(0, kFrameTop, -1, -1);
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(box.adjusted(0, 0, -1, -1));
    p.setPen(palette().color(QPalette::Light));
    p.drawRect(box.adjusted(1, 1, 0, 0));

    // The caption's glyphs are centred on the frame line; the box behind them
    // interrupts the line.
    const QFontMetrics fm(font());
    const int glyphCentre = fm.ascent() - fm.capHeight() / 2;
    const QRect text(8, kFrameTop - glyphCentre, fm.horizontalAdvance(title()) + 4, fm.height());
    p.fillRect(text.adjusted(0, qMax(0, -text.top()), 0, 0), palette().window());
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    p.drawText(text, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, title());
}

RadioGroup::RadioGroup(const QString &name, const QString &caption, const QStringList &items, int selected,
                       QWidget *parent, int x, int y, int w, int h)
    : GroupBox(name, caption, parent, x, y, w, h)
{
    // Items share the height below the caption evenly, like a classic radio group.
    const int top = kFrameTop + QFontMetrics(font()).capHeight() / 2 + 4;
    const int avail = h - top - 2;
    const int n = int(items.size());
    for (int i = 0; i < n; ++i) {
        auto *b = new QRadioButton(items.at(i), this);
        b->setObjectName(name + QStringLiteral("_%1").arg(i));
        const int y0 = top + avail * i / n;
        const int y1 = top + avail * (i + 1) / n;
        b->setGeometry(8, y0, w - 12, y1 - y0);
        m_group.addButton(b, i);
        m_buttons.append(b);
    }
    setItemIndex(selected);
    connect(&m_group, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        if (!on)
            return;
        updateTabStops();
        emit itemIndexChanged(id);
    });
}

int RadioGroup::itemIndex() const
{
    return m_group.checkedId();
}

void RadioGroup::setItemIndex(int index)
{
    if (QAbstractButton *b = m_group.button(index))
        b->setChecked(true);
    updateTabStops();
}

QString RadioGroup::itemText(int index) const
{
    const QAbstractButton *b = m_group.button(index);
    return b ? b->text() : QString();
}

void RadioGroup::updateTabStops()
{
    // The group is one stop in the tab order: its selected item.
    for (QRadioButton *b : std::as_const(m_buttons))
        b->setFocusPolicy(b->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
}

QSize svgOwnSize(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QSize();
    QXmlStreamReader xml(&file);
    while (!xml.atEnd() && xml.readNext() != QXmlStreamReader::StartElement) {}
    if (xml.tokenType() != QXmlStreamReader::StartElement || xml.name() != QLatin1String("svg"))
        return QSize();
    const QXmlStreamAttributes a = xml.attributes();
    // Plain numbers or pixels; anything else is left to the full reader.
    const auto length = [](QStringView v, bool *ok) {
        if (v.endsWith(QLatin1String("px")))
            v.chop(2);
        return v.trimmed().toDouble(ok);
    };
    bool okW = false, okH = false;
    const double w = length(a.value(QLatin1String("width")), &okW);
    const double h = length(a.value(QLatin1String("height")), &okH);
    if (okW && okH)
        return QSizeF(w, h).toSize();
    const QList<QStringView> box = a.value(QLatin1String("viewBox")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (box.size() == 4 && !a.hasAttribute(QLatin1String("width")) && !a.hasAttribute(QLatin1String("height")))
        return QSizeF(box.at(2).toDouble(), box.at(3).toDouble()).toSize();
    return QSize(); // left to the full reader
}

Picture::Picture(const QString &name, const QString &asset, QWidget *parent, int x, int y, int w, int h, bool stretch)
    : QWidget(parent), m_asset(asset), m_drawing(asset), m_stretch(stretch)
{
    setObjectName(name);
    setGeometry(x, y, w, h);
    markAsPicture(this);
}

QSize Picture::pictureSize() const
{
    return m_drawing.defaultSize();
}

void Picture::paintEvent(QPaintEvent *)
{
    if (!m_drawing.isValid())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    m_drawing.render(&p, m_stretch ? QRectF(rect()) : QRectF(QPointF(0, 0), QSizeF(pictureSize())));
}

void Picture::mouseReleaseEvent(QMouseEvent *e)
{
    QWidget::mouseReleaseEvent(e);
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        emit clicked();
}

void Picture::mouseDoubleClickEvent(QMouseEvent *e)
{
    QWidget::mouseDoubleClickEvent(e);
    if (e->button() == Qt::LeftButton)
        emit doubleClicked();
}

StatusBar::StatusBar(const QString &name, const QVector<int> &widths, QWidget *parent, int x, int y, int w, int h)
    : QWidget(parent)
{
    setObjectName(name);
    setGeometry(x, y, w, h);
    int left = 0;
    for (int i = 0; i < widths.size(); ++i) {
        auto *panel = new QLabel(this);
        panel->setObjectName(name + QStringLiteral("_panel%1").arg(i));
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panel->setTextFormat(Qt::PlainText);
        panel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        panel->setIndent(2);
        const int width = (i == widths.size() - 1) ? w - left : widths.at(i);
        panel->setGeometry(left, 0, width, h);
        left += widths.at(i);
        m_panels.append(panel);
        m_texts.append(QString());
    }
}

QString StatusBar::panelText(int index) const
{
    return m_texts.value(index);
}

void StatusBar::setPanelText(int index, const QString &text, const QString &shortText)
{
    QLabel *p = m_panels.value(index);
    if (!p)
        return;
    m_texts[index] = text;
    const QFontMetrics fm(p->font());
    const int room = p->width() - 4;
    const bool fits = fm.horizontalAdvance(text) <= room;
    p->setText(fits || shortText.isEmpty() ? text : shortText);
    setPlainToolTip(p, fits ? QString() : text);
}

#include <QLineEdit>
#include <QVariant>

ByteRuler::ByteRuler(const QString &name, const QString &asset, QWidget *parent, int x, int y, int w, int h,
                     QLineEdit *field)
    : Picture(name, asset, parent, x, y, w, h), m_field(field)
{
}

qreal ByteRuler::bytePitch() const
{
    return 3 * QFontMetricsF(m_field->font()).horizontalAdvance(QLatin1Char('0'));
}

qreal ByteRuler::firstByteX() const
{
    // Where the field draws its first character: its cursor position on an empty
    // line, mapped into this element's coordinates.
    const QPoint at = m_field->mapTo(parentWidget(), QPoint(0, 0));
    const QString key = m_field->font().key() + QLatin1Char('|') + QString::number(m_field->hasFrame())
        + QLatin1Char('|') + QString::number(m_field->width()) + QLatin1Char('x') + QString::number(m_field->height())
        + QLatin1Char('@') + QString::number(at.x() - x());
    if (key == m_measuredFor)
        return m_firstByteX;
    QLineEdit probe;
    probe.setFont(m_field->font());
    probe.setFrame(m_field->hasFrame());
    probe.resize(m_field->size());
    probe.setStyle(m_field->style());
    const QRect cursor = probe.inputMethodQuery(Qt::ImCursorRectangle).toRect();
    m_firstByteX = at.x() + cursor.center().x() + 0.5 - x();
    m_measuredFor = key;
    return m_firstByteX;
}

void ByteRuler::paintEvent(QPaintEvent *)
{
    if (!drawing().isValid())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The picture is drawn for a pitch of 24 units per byte, starting at 0.
    const qreal scale = bytePitch() / 24.0;
    const QSizeF size = pictureSize();
    drawing().render(&p, QRectF(firstByteX(), 0, size.width() * scale, height()));
}
