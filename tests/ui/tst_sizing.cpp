// Sizing the browser control from the size list: picking an entry, typing a custom size, and the
// rule that a rejected input changes nothing.

#include "testwindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QtTest>

namespace {

// Spelled exactly as the window shows them, since the tests compare whole strings: a changed
// wording in the window must be changed here too.
const QString Custom = QStringLiteral("Другой...");
const QString BadFormat = QStringLiteral("Разрешение указано в неверном формате!");
const QString BadWidth = QStringLiteral("Неправильно указана ширина!");
const QString BadHeight = QStringLiteral("Неправильно указана высота!");
const QString BadScale = QStringLiteral("Неправильно указан масштаб!");
// Looks like the Latin "x" in most fonts, so it is built from its code to keep the two apart in
// the source.
const QChar CyrillicKha(0x0445);

// The order matters: tests pick by index, entry 4 being 480x320, and the custom entry has to stay
// last because accepted sizes are inserted just before it.
const QStringList LayoutList = {"1024x768", "1280x720", "1600x900",  "1920x1080", "480x320",
                                "768x1024", "720x1280", "1080x1920", Custom};

} // namespace

// Qt Test runs the private slots as tests and calls a test once for each row of the slot with the
// same name plus "_data". A column name in addColumn and its QFETCH must match in name and type,
// or the test fails at run time.
class TestSizing : public QObject
{
    Q_OBJECT
private slots:
    void listEntrySetsBothSides_data();
    void listEntrySetsBothSides();
    void customSize_data();
    void customSize();
    void handEditedList_data();
    void handEditedList();
    void ratioKeepsCssSize();
};

void TestSizing::listEntrySetsBothSides_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QSize>("expected");
    const QList<QSize> sizes = {{1024, 768}, {1280, 720}, {1600, 900}, {1920, 1080},
                                {480, 320},  {768, 1024}, {720, 1280}, {1080, 1920}};
    // The bound is the eight sizes, not the nine entries, so the custom entry gets no row. Both
    // lists must keep the same order, as the index serves for both.
    for (int i = 0; i < sizes.size(); ++i)
        QTest::addRow("%s", qPrintable(LayoutList.at(i))) << i << sizes.at(i);
}

void TestSizing::listEntrySetsBothSides()
{
    QFETCH(int, index);
    QFETCH(QSize, expected);
    TestWindow<> w;
    QVERIFY(w.browser);
    QCOMPARE(w.entries(), LayoutList);
    // Start from another entry, so that the view's start size cannot pass for the result.
    const int other = (index + 3) % 8;
    w.pick(other);
    // Guards the step above: for index 6 the other entry is (6 + 3) % 8 = 1, 1280x720 against
    // 720x1280. Modulo 8 keeps the choice among the real sizes, and the offset of 3 keeps it
    // different from the index under test.
    QVERIFY(w.wb() != expected);

    w.pick(index);
    QCOMPARE(w.wb(), expected);
    QCOMPARE(w.form.SizeCombo->currentIndex(), index);
    QCOMPARE(w.entries(), LayoutList);
    QVERIFY(w.dialogs.prompts.isEmpty());
    QVERIFY(w.dialogs.errors.isEmpty());
}

void TestSizing::customSize_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("error");    // empty: none
    QTest::addColumn<QString>("added");    // the entry inserted before "Другой...", empty: none
    QTest::addColumn<QString>("selected"); // the selected entry afterwards
    QTest::addColumn<QSize>("wb");         // the view afterwards

    // The view starts at 480x320 (picked before the input).
    const QSize before(480, 320);
    // The ordinary case against which the others differ: the text is valid and not listed yet, so
    // it is inserted, selected and applied to the view.
    QTest::newRow("new size added and selected") << "1280x1024"
                                                 << ""
                                                 << "1280x1024"
                                                 << "1280x1024" << QSize(1280, 1024);
    // A size that is already listed is applied but not added twice, and the selection stays on the
    // custom entry instead of moving to the listed one.
    QTest::newRow("size already listed") << "1024x768"
                                         << ""
                                         << "" << Custom << QSize(1024, 768);
    // Only the lowercase Latin "x" separates the parts when a size is typed. Without one the whole
    // format is rejected, before either side is judged.
    QTest::newRow("capital X") << "1024X768" << BadFormat << "" << Custom << before;
    QTest::newRow("Cyrillic kha") << QString("1024" + QString(CyrillicKha) + "768") << BadFormat << ""
                                  << Custom << before;
    QTest::newRow("no separator at all") << "1024" << BadFormat << "" << Custom << before;
    QTest::newRow("leading spaces of both parts") << " 1024x 768"
                                                  << ""
                                                  << "" << Custom << QSize(1024, 768);
    // The entry is built from the parsed numbers, so the spaces do not reach the list.
    QTest::newRow("leading spaces, new size normalised") << " 1280x 1024"
                                                         << ""
                                                         << "1280x1024"
                                                         << "1280x1024" << QSize(1280, 1024);
    // Spaces are accepted in front of a number but not behind it: here the width part is "1024 "
    // with its trailing space, and in the next row the height part is "768 ".
    QTest::newRow("space before the x") << "1024 x768" << BadWidth << "" << Custom << before;
    QTest::newRow("trailing space") << "1024x768 " << BadHeight << "" << Custom << before;
    QTest::newRow("no width") << "x768" << BadWidth << "" << Custom << before;
    QTest::newRow("no height") << "1024x" << BadHeight << "" << Custom << before;
    QTest::newRow("both parts bad: width first") << "abcxdef" << BadWidth << "" << Custom << before;
    // A leading "$" marks a hexadecimal number: $400 is 1024 and $300 is 768, which is a listed
    // size, so nothing is added.
    QTest::newRow("hexadecimal parts") << "$400x$300"
                                       << ""
                                       << "" << Custom << QSize(1024, 768);
    // $280 is 640 and $1E0 is 480; the list receives the decimal form.
    QTest::newRow("hexadecimal entry normalised") << "$280x$1E0"
                                                  << ""
                                                  << "640x480"
                                                  << "640x480" << QSize(640, 480);
    // The first "x" separates the parts and the rest, "x300", is read as hexadecimal 300, which is
    // 768.
    QTest::newRow("second x starts a hexadecimal height") << "1024xx300"
                                                          << ""
                                                          << "" << Custom << QSize(1024, 768);
    QTest::newRow("leading zeros of the height") << "1280x000000001024"
                                                 << ""
                                                 << "1280x1024"
                                                 << "1280x1024" << QSize(1280, 1024);
    // Above 2147483647, the largest 32-bit signed integer, the text no longer counts as a number;
    // the row below uses exactly that limit and is accepted.
    QTest::newRow("width out of range") << "99999999999x100" << BadWidth << "" << Custom << before;
    QTest::newRow("largest width: listed as typed, view clamped")
        << "2147483647x1"
        << ""
        << "2147483647x1"
        << "2147483647x1" << QSize(BrowserView::kMaxWidth, 1);
    // From the view's area limit, so that the rows stay at its edge when it moves.
    const int areaHeight = int(BrowserView::kMaxArea / 8192);
    // The division rounds down, so 8192 times areaHeight is within the limit and one more row of
    // pixels is over it.
    const QString overArea = QStringLiteral("8192x%1").arg(areaHeight + 1);
    const QString atArea = QStringLiteral("8192x%1").arg(areaHeight);
    QTest::newRow("area too large: the height gives way")
        << overArea << "" << overArea << overArea << QSize(8192, areaHeight);
    QTest::newRow("area just within") << atArea << "" << atArea << atArea << QSize(8192, areaHeight);
    QTest::newRow("tallest") << "1024x65500"
                             << ""
                             << "1024x65500"
                             << "1024x65500" << QSize(1024, 65500);
    // The entry keeps the 65501 that was typed, while the view stops at 65500, one row less.
    QTest::newRow("taller than a JPEG file holds") << "100x65501"
                                                   << ""
                                                   << "100x65501"
                                                   << "100x65501" << QSize(100, 65500);
    // A minus sign is valid number syntax, so this gives no error: the entry is listed as typed
    // and only the view raises the width to 0.
    QTest::newRow("negative width: listed, view 0 wide") << "-800x600"
                                                         << ""
                                                         << "-800x600"
                                                         << "-800x600" << QSize(0, 600);
    QTest::newRow("cancel") << ""
                            << ""
                            << "" << Custom << before;
    // Sizes at a device pixel ratio: the view keeps the CSS size (its device size: ratioKeepsCssSize).
    QTest::newRow("ratio 3: listed") << "390x844@3"
                                     << ""
                                     << "390x844@3"
                                     << "390x844@3" << QSize(390, 844);
    // Trailing zeros of the ratio are dropped, so 2.6250 and 2.625 give the same entry.
    QTest::newRow("ratio with a fraction, normalised") << "412x915@2.6250"
                                                       << ""
                                                       << "412x915@2.625"
                                                       << "412x915@2.625" << QSize(412, 915);
    // A ratio of 1 disappears from the normalised text, which leaves "1024x768", an entry already
    // in the list.
    QTest::newRow("ratio 1 is the plain size") << "1024x768@1"
                                               << ""
                                               << "" << Custom << QSize(1024, 768);
    QTest::newRow("ratio above 4") << "390x844@5" << BadScale << "" << Custom << before;
    QTest::newRow("ratio with a comma") << "390x844@2,5" << BadScale << "" << Custom << before;
    // Both the height and the ratio are bad here; exactly one error is expected, for the part that
    // comes first.
    QTest::newRow("bad height before a bad ratio") << "390x8a4@5" << BadHeight << "" << Custom << before;
}

void TestSizing::customSize()
{
    QFETCH(QString, input);
    QFETCH(QString, error);
    QFETCH(QString, added);
    QFETCH(QString, selected);
    QFETCH(QSize, wb);

    TestWindow<> w;
    // No accepted row ends at 480x320, so finding that size afterwards shows that the input
    // changed nothing.
    w.pick(4);
    QCOMPARE(w.wb(), QSize(480, 320));
    w.pickCustom(input);

    // The prompt has the Cyrillic letter between the two words but the Latin "x" in its example,
    // the one that is accepted. Both are written as characters so that the difference can be seen
    // here.
    const QString prompt = QStringLiteral("Введите разрешение в формате ШИРИНА") + CyrillicKha +
                           QStringLiteral("ВЫСОТА (1024") + QChar(u'x') + QStringLiteral("768)");
    // Compares the whole list, so a second prompt after a rejected input would fail too. The
    // recorded text is the title, a bar and the message.
    QCOMPARE(w.dialogs.prompts, QStringList{QStringLiteral("Новое разрешение|") + prompt});
    QCOMPARE(w.dialogs.errors, error.isEmpty() ? QStringList() : QStringList{error});
    QStringList list = LayoutList;
    // The last position belongs to the custom entry: with nine entries the new one goes to index 8
    // and the custom entry moves to 9.
    if (!added.isEmpty())
        list.insert(list.size() - 1, added);
    QCOMPARE(w.entries(), list);
    QCOMPARE(w.form.SizeCombo->currentText(), selected);
    QCOMPARE(w.wb(), wb);
    QVERIFY(w.dialogs.generalErrors.isEmpty());
}

void TestSizing::handEditedList_data()
{
    QTest::addColumn<QStringList>("file");    // ssizes.txt
    QTest::addColumn<int>("first");           // an entry picked beforehand, -1: none
    QTest::addColumn<int>("index");           // the entry picked, -1: "Другой..."
    QTest::addColumn<QString>("answer");      // typed into the prompt
    QTest::addColumn<QStringList>("entries"); // the list afterwards
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QSize>("wb");
    QTest::addColumn<QString>("error");

    // Picking can add an entry as well: "01024x0768" reads as 1024x768, which is not in the list
    // as text, so the normalised form is inserted and becomes the selection.
    QTest::newRow("leading zeros: normalised entry inserted and selected")
        << QStringList{"01024x0768", "800x600"} << 1 << 0 << ""
        << QStringList{"01024x0768", "800x600", "1024x768", Custom} << "1024x768" << QSize(1024, 768) << "";
    // The comparison with the list ignores case, so "1024X768" already stands for the typed size
    // and no second entry appears.
    QTest::newRow("entry differing only in case counts as present")
        << QStringList{"1024X768", "800x600"} << 1 << -1 << "1024x768"
        << QStringList{"1024X768", "800x600", Custom} << Custom << QSize(1024, 768) << "";
    // Picked from the list, a missing lowercase "x" is reported as a bad width, not as a bad
    // format as for typed text. The faulty entry stays selected while the view keeps 800x600.
    QTest::newRow("list entry with capital X")
        << QStringList{"1024X768", "800x600"} << 1 << 0 << "" << QStringList{"1024X768", "800x600", Custom}
        << "1024X768" << QSize(800, 600) << BadWidth;
    QTest::newRow("list entry without x")
        << QStringList{"abc", "800x600"} << 1 << 0 << "" << QStringList{"abc", "800x600", Custom} << "abc"
        << QSize(800, 600) << BadWidth;
    // "4B0" has no hexadecimal prefix, so it is not a number and the height is rejected although
    // the width is good.
    QTest::newRow("list entry with a bad height")
        << QStringList{"640x4B0", "800x600"} << 1 << 0 << "" << QStringList{"640x4B0", "800x600", Custom}
        << "640x4B0" << QSize(800, 600) << BadHeight;
    // With an empty file there is no size to pick beforehand, hence -1; the custom entry is at
    // index 0 and the new size takes its place.
    QTest::newRow("only the custom entry: accepted size goes first")
        << QStringList{} << -1 << -1 << "640x480" << QStringList{"640x480", Custom} << "640x480"
        << QSize(640, 480) << "";
    // Nothing was picked before, so 1024x768 is the size the view starts with.
    QTest::newRow("only the custom entry: cancel")
        << QStringList{} << -1 << -1 << "" << QStringList{Custom} << Custom << QSize(1024, 768) << "";
}

void TestSizing::handEditedList()
{
    QFETCH(QStringList, file);
    QFETCH(int, first);
    QFETCH(int, index);
    QFETCH(QString, answer);
    QFETCH(QStringList, entries);
    QFETCH(QString, selected);
    QFETCH(QSize, wb);
    QFETCH(QString, error);

    TestWindow<> w({.sizes = file});
    QVERIFY(w.ready());
    // The custom entry is not part of the file; the window appends it. The copy leaves the fetched
    // list unchanged.
    QCOMPARE(w.entries(), QStringList(file) << Custom);
    if (first >= 0)
        w.pick(first);
    if (index < 0)
        w.pickCustom(answer);
    else
        w.pick(index);
    QCOMPARE(w.dialogs.errors, error.isEmpty() ? QStringList() : QStringList{error});
    QCOMPARE(w.entries(), entries);
    QCOMPARE(w.form.SizeCombo->currentText(), selected);
    QCOMPARE(w.wb(), wb);
}

void TestSizing::ratioKeepsCssSize()
{
    TestWindow<> w({.sizes = QStringList{"390x844@3", "1024x768", "412x915@2.625"}});
    QVERIFY(w.ready());
    w.pick(0);
    QCOMPARE(w.wb(), QSize(390, 844));
    QCOMPARE(w.browser->DeviceScale(), 3.0);
    QCOMPARE(w.browser->size(), QSize(1170, 2532)); // the control shows device pixels
    w.pick(2);
    // Device sizes are rounded to whole pixels: 412 * 2.625 = 1081.5 gives 1082 and 915 * 2.625 =
    // 2401.875 gives 2402.
    QCOMPARE(w.browser->size(), QSize(1082, 2402));
    // Going back to an entry without a ratio must reset the scale to 1, or the previous 2.625
    // would enlarge this size too.
    w.pick(1);
    QCOMPARE(w.browser->DeviceScale(), 1.0);
    QCOMPARE(w.browser->size(), QSize(1024, 768));

    // The page's height: CSS pixels plus 20, times the ratio on screen.
    w.browser->documentLoaded = true;
    w.browser->metrics = FakeBrowser::page(1500, 1500);
    w.form.HeightBox->click();
    QCOMPARE(w.wb(), QSize(1024, 1520));
    // The box stays checked, so a new entry brings its width and ratio while the height still
    // follows the page: 1500 + 20 = 1520, and on screen 390 * 3 = 1170 by 1520 * 3 = 4560. The
    // entry's own 844 remains as the screen height.
    w.pick(0);
    QCOMPARE(w.wb(), QSize(390, 1520));
    QCOMPARE(w.browser->ScreenHeight(), 844);
    QCOMPARE(w.browser->size(), QSize(1170, 4560));
    QVERIFY(w.dialogs.errors.isEmpty());
}

// Supplies main() with the application object that widgets need. The moc file has to be included
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestSizing)
#include "tst_sizing.moc"
