// The toolkit's floor: a Qt 6 window of the main window's size with 42 ordinary
// widgets and Chinese captions in the same font, and nothing behind them. What it
// costs to start and paint is what any such window costs on this machine.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

// Sets up the application, then the font, then a top-level window whose widgets are placed by hand
// without layouts, and last enters the event loop. The widgets are made with new and belong to
// their parents, so w, which is destroyed before app when main ends, deletes them.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // The same request as the program: 宋体, with the CJK faces that stand in for it.
    const QStringList substitutes = {QStringLiteral("Noto Sans Mono CJK SC"), QStringLiteral("Noto Serif CJK SC"),
                                     QStringLiteral("Noto Sans CJK SC")};
    // Qt turns to this list, in its order, only when the system has no face named SimSun.
    QFont::insertSubstitutions(QStringLiteral("SimSun"), substitutes);
    QFont font(QStringLiteral("SimSun"));
    // Pixels rather than points, so the text keeps its proportion to the fixed coordinates below
    // whatever DPI the screen reports.
    font.setPixelSize(16);

    QWidget w;
    w.setObjectName(QStringLiteral("floor"));
    // The title has to keep the word floor: bench/peers.cpp finds this window by looking for it in
    // window names.
    w.setWindowTitle(QStringLiteral("floor 云帆"));
    w.setFont(font);
    w.setFixedSize(882, 651);
    int made = 0;
    // Positions are relative to the parent, so a child of g1 at 40, 24 sits at 43, 30 in the
    // window. A plain QWidget pointer comes back, hence the casts where the caller goes on using
    // the widget's own type.
    auto at = [&made](QWidget *c, int x, int y, int width, int height) {
        c->setGeometry(x, y, width, height);
        ++made;
        return c;
    };
    auto *g1 = static_cast<QGroupBox *>(at(new QGroupBox(QStringLiteral("端口操作"), &w), 3, 6, 161, 624));
    auto *g2 = static_cast<QGroupBox *>(at(new QGroupBox(QStringLiteral("模块数据读取"), &w), 168, 8, 233, 281));
    auto *g3 = static_cast<QGroupBox *>(at(new QGroupBox(QStringLiteral("模块参数设置"), &w), 408, 8, 465, 281));
    auto *g4 = static_cast<QGroupBox *>(at(new QGroupBox(QStringLiteral("数据列表"), &w), 168, 295, 705, 337));
    at(new QPushButton(QStringLiteral("打开端口"), g1), 40, 24, 75, 41);
    at(new QLabel(QStringLiteral("端口未打开"), g1), 16, 80, 120, 16);
    auto *list = static_cast<QListWidget *>(at(new QListWidget(g1), 16, 104, 121, 105));
    list->addItems({QStringLiteral("ttyUSB0"), QStringLiteral("ttyS0")});
    const char *rates[] = {"600", "1200", "2400", "4800", "9600", "19200", "38400"};
    // Rows are 21 pixels apart: the first at y 232, the seventh at 232 + 21 * 6 = 358, clear of
    // the two mode buttons below.
    for (int i = 0; i < 7; ++i)
        at(new QRadioButton(QString::fromLatin1(rates[i]), g1), 24, 232 + 21 * i, 100, 20);
    at(new QRadioButton(QStringLiteral("模式A"), g1), 24, 410, 100, 20);
    at(new QRadioButton(QStringLiteral("模式B"), g1), 24, 432, 100, 20);
    at(new QLabel(QStringLiteral("星KV"), g1), 40, 464, 73, 19);

    at(new QPushButton(QStringLiteral("查询设置"), g2), 14, 32, 75, 33);
    at(new QPushButton(QStringLiteral("版本读取"), g2), 102, 32, 75, 33);
    const char *fields[] = {"模块ID:", "组网ID:", "RF Power:", "波特率:", "RF信道:", "模块版本号："};
    for (int i = 0; i < 6; ++i)
        at(new QLabel(QString::fromUtf8(fields[i]), g2), 24, 80 + 24 * i, 120, 16);
    at(new QPushButton(QStringLiteral("恢复出厂设置"), g2), 16, 240, 121, 33);

    at(new QCheckBox(QStringLiteral("断电后保存"), g3), 16, 32, 97, 17);
    at(new QLabel(QStringLiteral("组网ID:"), g3), 16, 96, 56, 16);
    at(new QLineEdit(QStringLiteral("0000"), g3), 96, 90, 65, 24);
    auto *power = static_cast<QComboBox *>(at(new QComboBox(g3), 96, 124, 145, 24));
    power->addItems({QStringLiteral("20dBm"), QStringLiteral("17dBm")});
    auto *baud = static_cast<QComboBox *>(at(new QComboBox(g3), 96, 158, 145, 24));
    baud->addItems({QStringLiteral("9600bps"), QStringLiteral("19200bps")});
    at(new QLineEdit(QStringLiteral("22"), g3), 96, 192, 49, 24);
    at(new QPushButton(QStringLiteral("校验码生成"), g3), 200, 232, 97, 33);
    at(new QPushButton(QStringLiteral("生成命令字"), g3), 328, 232, 113, 33);

    at(new QLabel(QStringLiteral("发出命令:"), g4), 16, 33, 72, 16);
    at(new QLineEdit(g4), 96, 25, 473, 24);
    at(new QLabel(QStringLiteral("返回消息:"), g4), 16, 65, 72, 16);
    at(new QLineEdit(g4), 96, 57, 473, 24);
    at(new QCheckBox(QStringLiteral("自动"), g4), 581, 24, 51, 17);
    at(new QPushButton(QStringLiteral("发送"), g4), 640, 16, 49, 33);
    at(new QPushButton(QStringLiteral("保存"), g4), 640, 56, 49, 33);
    at(new QPlainTextEdit(g4), 8, 104, 689, 225);
    // 4 groups, 13 widgets in g1, 9 in g2 and 8 each in g3 and g4 make 42. The check exists only
    // in builds with Qt assertions enabled.
    Q_ASSERT(made == 42);
    w.show();
    return app.exec();
}
