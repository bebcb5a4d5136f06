// The window as laid out: places and anchors of the address row, the fixed size of the browser
// control, the viewer's client area, the lists and texts of the controls, and captions that fit.

#include "testwindow.h"
#include "ui/pagecontrol.h"
#include "ui/scrollbox.h"
#include "ui/variantcombobox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <memory>

namespace {

using Window = TestWindow<>;

// Distance from the control's right edge to its parent's right edge.
int rightGap(const QWidget *w)
{
    // QRect::right() is the last column inside the rectangle, one less than left plus width, hence
    // the extra 1. BtnGo at x 488 with width 41 has right() 528, so in a 1045-pixel parent the gap
    // is 1045 - 528 - 1 = 516.
    return w->parentWidget()->width() - w->geometry().right() - 1;
}

// Builds failure texts such as "BtnGo at 488,0 41x41" from the object name and the geometry within
// the parent. init() names the eight controls of the address row; a widget it leaves out appears
// under whatever object name it already has.
QString describe(const QWidget *w)
{
    const QRect r = w->geometry();
    return QStringLiteral("%1 at %2,%3 %4x%5")
        .arg(w->objectName())
        .arg(r.x())
        .arg(r.y())
        .arg(r.width())
        .arg(r.height());
}

} // namespace

// Qt Test calls init() and cleanup() around each test function and each data row, so every check
// starts from a newly built window. Tests about geometry call showAt() first, because places and
// sizes settle only when the window is laid out on screen; comboLists() and initialTexts() read
// the controls without showing anything.
class TestLayout : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void designedSize();
    void addressRowFollowsWidth_data();
    void addressRowFollowsWidth();
    void previewScrollClientArea();
    void comboLists();
    void initialTexts();
    void captionsFit();
    void aboutPageDoesNotOverlap();

private:
    void showAt(int width, int height);
    std::unique_ptr<Window> m_w;
};

void TestLayout::init()
{
    m_w = std::make_unique<Window>();
    // A failure in init() makes Qt Test skip the test function, so no check runs on a window
    // without its tmp.
    QVERIFY(m_w->tmp.isValid());
    TMainForm &f = m_w->form;
    // Names make failure messages readable.
    f.Label1->setObjectName(QStringLiteral("Label1"));
    f.AddressBox->setObjectName(QStringLiteral("AddressBox"));
    f.BtnGo->setObjectName(QStringLiteral("BtnGo"));
    f.BtnStop->setObjectName(QStringLiteral("BtnStop"));
    f.Label2->setObjectName(QStringLiteral("Label2"));
    f.SizeCombo->setObjectName(QStringLiteral("SizeCombo"));
    f.BtnPreviewGen->setObjectName(QStringLiteral("BtnPreviewGen"));
    f.HeightBox->setObjectName(QStringLiteral("HeightBox"));
}

void TestLayout::cleanup()
{
    // Destroys the window here rather than in the next init(), where the assignment would build
    // the new window while the old one still exists.
    m_w.reset();
}

// Brings the window to an exact size and returns once the layout has caught up, so callers can
// compare geometry straight away with plain QCOMPARE.
void TestLayout::showAt(int width, int height)
{
    TMainForm &f = m_w->form;
    f.move(192, 114);
    f.resize(width, height);
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    // The platform may apply a size some time after the window is exposed, so both checks are
    // retried while events are processed. The second one shows that the page control has followed
    // the form as well.
    QTRY_COMPARE(f.size(), QSize(width, height));
    QTRY_COMPARE(f.PageControl1->width(), width);
}

// Pins the whole layout at 1053x553. The numbers depend on each other: a change to one height or x
// position usually moves its neighbours, and the gaps in addressRowFollowsWidth() are derived from
// the same places.
void TestLayout::designedSize()
{
    showAt(1053, 553);
    TMainForm &f = m_w->form;

    // The page control and the status bar share the height without a gap: 534 + 19 = 553.
    QCOMPARE(f.PageControl1->geometry(), QRect(0, 0, 1053, 534));
    QCOMPARE(f.WBStatus->geometry(), QRect(0, 534, 1053, 19));
    QVERIFY(f.WBStatus->isVisible());

    QTabBar *tabs = f.PageControl1->TabBar();
    QCOMPARE(tabs->count(), 3);
    QCOMPARE(tabs->tabText(0), QStringLiteral("Предпросмотр"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("Результаты"));
    QCOMPARE(tabs->tabText(2), QStringLiteral("О программе"));
    QCOMPARE(f.PageControl1->ActivePageIndex(), 0);
    QVERIFY(f.TabSheet1->isVisible());
    QVERIFY(!f.TabSheet2->isVisible());
    // All three pages must have the same size, the hidden ones included. The page control keeps 8
    // pixels of width and 28 of height for itself: 1053 - 8 = 1045 and 534 - 28 = 506.
    for (QWidget *page : {f.TabSheet1, f.TabSheet2, f.TabSheet3})
        QCOMPARE(page->size(), QSize(1045, 506));

    // Panel1 and ScrollBox1 stack to fill the first page: 41 + 465 = 506.
    QCOMPARE(f.Panel1->geometry(), QRect(0, 0, 1045, 41));
    QCOMPARE(f.ScrollBox1->geometry(), QRect(0, 41, 1045, 465));
    QCOMPARE(f.AddressBox->geometry(), QRect(48, 8, 433, 21));
    // The two buttons touch: BtnGo starts at 488 and is 41 wide, so BtnStop starts at 529.
    QCOMPARE(f.BtnGo->geometry(), QRect(488, 0, 41, 41));
    QCOMPARE(f.BtnStop->geometry(), QRect(529, 0, 41, 41));
    QCOMPARE(f.SizeCombo->geometry(), QRect(648, 8, 145, 21));
    QCOMPARE(f.BtnPreviewGen->geometry(), QRect(800, 6, 113, 25));
    QCOMPARE(f.HeightBox->geometry(), QRect(920, 9, 121, 17));
    QCOMPARE(f.EngineVer->geometry(), QRect(120, 101, 145, 21));
    // Only the position of these labels is fixed here. Their size depends on the text and the
    // font, and captionsFit() checks it against the room available.
    QCOMPARE(f.Label1->pos(), QPoint(8, 11));
    QCOMPARE(f.Label4->pos(), QPoint(8, 104));
    QCOMPARE(f.BrowserVersion->pos(), QPoint(8, 128));
    // The browser control keeps its full 768 rows although ScrollBox1 is only 465 high.
    QCOMPARE(f.WB->size(), QSize(1024, 768));
    QCOMPARE(f.WB->pos(), QPoint(0, 0));
}

void TestLayout::addressRowFollowsWidth_data()
{
    // One row at the designed width, one below it and two above, so the anchors are tried both
    // when the row shrinks and when it grows.
    QTest::addColumn<int>("width");
    QTest::newRow("designed") << 1053;
    QTest::newRow("wider") << 1400;
    QTest::newRow("narrower") << 900;
    QTest::newRow("much wider") << 1920;
}

void TestLayout::addressRowFollowsWidth()
{
    QFETCH(int, width);
    // Start at the designed size and resize afterwards, as the user does.
    showAt(1053, 553);
    TMainForm &f = m_w->form;
    f.resize(width, 600);
    // The new size reaches the child controls through events, so this check is retried; the plain
    // comparisons below rely on it having passed. The status bar keeps its 19 pixels: 600 - 19 =
    // 581.
    QTRY_COMPARE(f.PageControl1->size(), QSize(width, 581));
    QCOMPARE(f.WBStatus->geometry(), QRect(0, 581, width, 19));
    QCOMPARE(f.Panel1->width(), width - 8);

    // The gaps come from the designed places in the 1045-pixel panel. SizeCombo, for instance,
    // ends at 648 + 145 = 793 and leaves 1045 - 793 = 252. They must hold at every width, which is
    // what anchoring to the right means.
    QCOMPARE(rightGap(f.BtnGo), 516);
    QCOMPARE(rightGap(f.BtnStop), 475);
    QCOMPARE(rightGap(f.Label2), 400);
    QCOMPARE(rightGap(f.SizeCombo), 252);
    QCOMPARE(rightGap(f.BtnPreviewGen), 132);
    QCOMPARE(rightGap(f.HeightBox), 4);
    QCOMPARE(rightGap(f.AddressBox), 564);
    // The address box is anchored on both sides: its left edge stays at 48 and its width takes up
    // the whole change. At 900 it is 433 + 900 - 1053 = 280 wide, at 1920 it is 1300.
    QCOMPARE(f.AddressBox->geometry(), QRect(48, 8, 433 + width - 1053, 21));
    // The right-anchored controls keep their sizes and their tops.
    QCOMPARE(f.BtnGo->size(), QSize(41, 41));
    QCOMPARE(f.SizeCombo->size(), QSize(145, 21));
    QCOMPARE(f.BtnPreviewGen->size(), QSize(113, 25));
    QCOMPARE(f.HeightBox->size(), QSize(121, 17));
    QCOMPARE(f.Label2->y(), 11);

    // Left to right without overlap at any width the row was designed for.
    const QList<QWidget *> row = {f.Label1, f.AddressBox, f.BtnGo,         f.BtnStop,
                                  f.Label2, f.SizeCombo,  f.BtnPreviewGen, f.HeightBox};
    // right() is the last column of a control, so the strict comparison still accepts controls
    // that touch, such as BtnGo ending at 528 and BtnStop starting at 529.
    for (int i = 1; i < row.size(); ++i)
        QVERIFY2(row[i - 1]->geometry().right() < row[i]->x(),
                 qPrintable(describe(row[i - 1]) + QStringLiteral(" overlaps ") + describe(row[i])));

    // The browser control never follows the window.
    QCOMPARE(f.WB->size(), QSize(1024, 768));
    // The scroll box takes what is left: 581 less the 28 pixels of the page control and the 41 of
    // Panel1 gives 512.
    QCOMPARE(f.ScrollBox1->size(), QSize(width - 8, 581 - 28 - 41));
}

void TestLayout::previewScrollClientArea()
{
    showAt(1053, 553);
    TMainForm &f = m_w->form;
    f.PageControl1->SetActivePageIndex(1);
    // Lets the page switch and the layout it triggers run before the viewer is measured.
    QCoreApplication::processEvents();
    QTRY_VERIFY(f.PreviewScroll->isVisible());
    QCOMPARE(f.Splitter1->size(), QSize(1045, 506));
    // The panes and the gap between them fill the page: 185 + 8 = 193 is where the viewer starts,
    // and 193 + 852 = 1045 is where it ends.
    QCOMPARE(f.Panel2->geometry(), QRect(0, 0, 185, 506));
    QCOMPARE(f.PreviewScroll->geometry(), QRect(193, 0, 852, 506));
    // The frame takes 4 pixels in each direction, so 852x506 leaves 848x502. ClientSize() must
    // agree with the real viewport, or pictures fitted to it would be cut off or would not fill
    // it.
    QCOMPARE(f.PreviewScroll->viewport()->size(), QSize(848, 502));
    QCOMPARE(f.PreviewScroll->ClientSize(), QSize(848, 502));
    QCOMPARE(f.PreviewMode->geometry(), QRect(0, 0, 185, 21));
    QCOMPARE(f.PreviewList->x(), 0);
    QCOMPARE(f.PreviewList->width(), 185);
    // The list reaches the end of the 506-pixel panel, whose last row is 505.
    QCOMPARE(f.PreviewList->geometry().bottom(), 505);
    // Switching pages does not touch the browser control either.
    QCOMPARE(f.WB->size(), QSize(1024, 768));
}

void TestLayout::comboLists()
{
    TMainForm &f = m_w->form;

    QStringList sizes;
    for (int i = 0; i < f.SizeCombo->count(); ++i)
        sizes << f.SizeCombo->itemText(i);
    // Comparing whole lists fixes the order as well as the texts, so an entry that is added, moved
    // or doubled fails the test.
    QCOMPARE(sizes, QStringList({"1024x768", "1280x720", "1600x900", "1920x1080", "480x320", "768x1024",
                                 "720x1280", "1080x1920", QStringLiteral("Другой...")}));
    QCOMPARE(f.SizeCombo->currentIndex(), 0);
    QVERIFY(!f.SizeCombo->isEditable());

    QStringList modes;
    for (int i = 0; i < f.PreviewMode->count(); ++i)
        modes << f.PreviewMode->itemText(i);
    QCOMPARE(modes, QStringList({QStringLiteral("Исходный размер"), QStringLiteral("По ширине окна"),
                                 QStringLiteral("Вписать в окно"), QStringLiteral("\"На мониторе\"")}));
    QCOMPARE(f.PreviewMode->currentIndex(), 0);
    QVERIFY(!f.PreviewMode->isEditable());

    // Captions and values are two lists joined by position, so they must change together: "IE 11"
    // at index 2 goes with "11000" at index 2. An entry inserted in only one of them would shift
    // every later pair.
    const QStringList engineItems = {
        QStringLiteral("По-умолчанию"), QStringLiteral("Edge"),
        QStringLiteral("IE 11"),        QStringLiteral("IE 10 (режим совместимости)"),
        QStringLiteral("IE 10"),        QStringLiteral("IE 9 (режим совместимости)"),
        QStringLiteral("IE 9"),         QStringLiteral("IE 8 (режим совместимости)"),
        QStringLiteral("IE 8"),         QStringLiteral("IE 7")};
    const QStringList engineValues = {QString(), "11001", "11000", "10001", "10000",
                                      "9999",    "9000",  "8888",  "8000",  "7000"};
    QStringList items;
    for (int i = 0; i < f.EngineVer->count(); ++i)
        items << f.EngineVer->itemText(i);
    QCOMPARE(items, engineItems);
    QCOMPARE(f.EngineVer->Values(), engineValues);
    QCOMPARE(f.EngineVer->currentIndex(), 0);
    QVERIFY(!f.EngineVer->isEditable());
    QCOMPARE(f.EngineVer->Value(), QString());

    QVERIFY(f.AddressBox->isEditable());
    // The address list starts without entries, although its edit line already holds a text; see
    // initialTexts().
    QCOMPARE(f.AddressBox->count(), 0);
}

void TestLayout::initialTexts()
{
    TMainForm &f = m_w->form;
    QCOMPARE(f.windowTitle(), QStringLiteral("Tovik Resolvista"));
    QCOMPARE(f.AddressBox->currentText(), QStringLiteral("http://"));
    // The text stands in the edit line only and belongs to no list entry, so no index is current.
    QCOMPARE(f.AddressBox->currentIndex(), -1);
    QCOMPARE(f.StatusText(), QString());
    QVERIFY(!f.HeightBox->isChecked());
    QCOMPARE(f.HeightBox->text(), QStringLiteral("Резиновая высота"));
    QCOMPARE(f.BtnPreviewGen->text(), QStringLiteral("Генерация превью"));
    QCOMPARE(f.Label1->text(), QStringLiteral("Адрес:"));
    QCOMPARE(f.Label2->text(), QStringLiteral("Размер окна:"));
    QCOMPARE(f.Label4->text(), QStringLiteral("Эмуляция браузера:"));
    QCOMPARE(f.BrowserVersion->text(), QStringLiteral("BrowserVersion"));
    // These two buttons show an icon and no caption, so both halves are checked: the text is empty
    // and the icon is there.
    QVERIFY(f.BtnGo->text().isEmpty());
    QVERIFY(f.BtnStop->text().isEmpty());
    QVERIFY(!f.BtnGo->icon().isNull());
    QVERIFY(!f.BtnStop->icon().isNull());

    // split() keeps empty parts, so the blank third line counts as one of the six. The lines after
    // it are counted but not compared.
    const QStringList about = f.Label3->text().split(QLatin1Char('\n'));
    QCOMPARE(about.size(), 6);
    QCOMPARE(about.at(0), QStringLiteral("Программа предназначена для тестирования отображения страниц"));
    QCOMPARE(about.at(1), QStringLiteral("при разных разрешениях экрана."));
    QCOMPARE(about.at(2), QString());
}

void TestLayout::captionsFit()
{
    showAt(1053, 553);
    TMainForm &f = m_w->form;

    // Measures with the widget's own font, since a control may use another font than the form.
    auto advance = [](const QWidget *w, const QString &text) {
        return QFontMetrics(w->font()).horizontalAdvance(text);
    };
    auto report = [](const QString &what, int need, int have) {
        return qPrintable(QStringLiteral("%1 needs %2 pixels, has %3").arg(what).arg(need).arg(have));
    };

    // Labels size themselves; the ones in the address row and beside the engine list must still
    // fit the gap the layout leaves them.
    for (QLabel *label : {f.Label1, f.Label2, f.Label4, f.BrowserVersion}) {
        // The label's width is compared with its text first; the checks after the loop then show
        // that a label of this width does not run into its neighbour.
        const int need = advance(label, label->text());
        QVERIFY2(need <= label->width(), report(label->text(), need, label->width()));
    }
    QVERIFY2(f.Label1->geometry().right() < f.AddressBox->x(), qPrintable(describe(f.Label1)));
    QVERIFY2(f.Label2->x() > f.BtnStop->geometry().right(), qPrintable(describe(f.Label2)));
    QVERIFY2(f.Label2->geometry().right() < f.SizeCombo->x(), qPrintable(describe(f.Label2)));
    QVERIFY2(f.Label4->geometry().right() < f.EngineVer->x(), qPrintable(describe(f.Label4)));

    // A push button keeps its margins on both sides of the caption.
    QStyle *style = f.BtnPreviewGen->style();
    const int buttonPadding = 2 * style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, f.BtnPreviewGen);
    // The need is the caption plus both margins, and it has to stay within the button's fixed
    // width of 113 pixels.
    const int buttonNeed = advance(f.BtnPreviewGen, f.BtnPreviewGen->text()) + buttonPadding;
    QVERIFY2(buttonNeed <= f.BtnPreviewGen->width(),
             report(f.BtnPreviewGen->text(), buttonNeed, f.BtnPreviewGen->width()));

    // The check box draws its indicator and a spacing before the caption, and a focus frame of a
    // pixel or two around it.
    const int indicator = style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, f.HeightBox);
    const int spacing = style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, f.HeightBox);
    // Adds up what is drawn from left to right; the final 2 stands for the focus frame. The sum
    // has to fit the box's 121 pixels.
    const int checkNeed = indicator + spacing + advance(f.HeightBox, f.HeightBox->text()) + 2;
    QVERIFY2(checkNeed <= f.HeightBox->width(), report(f.HeightBox->text(), checkNeed, f.HeightBox->width()));
    // Indicator and caption share one row, so the taller of the two decides whether the 17-pixel
    // height is enough.
    const int indicatorHeight = style->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, f.HeightBox);
    QVERIFY2(qMax(indicatorHeight, QFontMetrics(f.HeightBox->font()).height()) <= f.HeightBox->height(),
             qPrintable(describe(f.HeightBox)));

    // Every tab shows its whole caption and the three fit side by side without scroll buttons.
    QTabBar *tabs = f.PageControl1->TabBar();
    int tabsWidth = 0;
    for (int i = 0; i < tabs->count(); ++i) {
        // The style adds this horizontal space to every tab, so the caption alone would understate
        // the need.
        const int need =
            advance(tabs, tabs->tabText(i)) + style->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, tabs);
        QVERIFY2(need <= tabs->tabRect(i).width(), report(tabs->tabText(i), need, tabs->tabRect(i).width()));
        tabsWidth += tabs->tabRect(i).width();
    }
    // The tabs together must not exceed the bar, and the first one must start at its left edge,
    // which it would not do if the bar were scrolled.
    QVERIFY(tabsWidth <= tabs->width());
    QCOMPARE(tabs->tabRect(0).x(), 0);

    // Texts of about 11 pixels, as designed; one line of text fits the 13-pixel label rows.
    QCOMPARE(f.font().pixelSize(), 11);
    QVERIFY2(QFontMetrics(f.font()).height() <= 13,
             qPrintable(QString::number(QFontMetrics(f.font()).height())));
}

void TestLayout::aboutPageDoesNotOverlap()
{
    showAt(1053, 553);
    TMainForm &f = m_w->form;
    f.PageControl1->SetActivePageIndex(2);
    QTRY_VERIFY(f.Label3->isVisible());

    // The bottoms and rights compared below are the last row and column inside, so a strict
    // comparison means no shared pixel. EngineVer, at y 101, sets the tighter limit: the text has
    // to end by row 100, while Label4 begins at 104.
    const QRect about = f.Label3->geometry();
    QCOMPARE(about.topLeft(), QPoint(8, 8));
    QVERIFY2(about.bottom() < f.Label4->y(), qPrintable(describe(f.Label3)));
    QVERIFY2(about.bottom() < f.EngineVer->y(), qPrintable(describe(f.Label3)));
    QVERIFY2(about.right() < f.TabSheet3->width(), qPrintable(describe(f.Label3)));
    QVERIFY2(f.EngineVer->geometry().bottom() < f.BrowserVersion->y(),
             qPrintable(describe(f.BrowserVersion)));
    // Each line of the about text fits its label.
    const QFontMetrics fm(f.Label3->font());
    // The text is measured line by line, because the label's width has to hold the longest line,
    // not the whole string.
    for (const QString &line : f.Label3->text().split(QLatin1Char('\n')))
        QVERIFY2(fm.horizontalAdvance(line) <= about.width(), qPrintable(line));
}

// Generates main() with a QApplication, which widgets need. The moc file is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestLayout)
#include "tst_layout.moc"
