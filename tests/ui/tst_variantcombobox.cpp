// The combo box whose items carry a parallel list of value texts, linked only by index.

#include "ui/variantcombobox.h"

#include <QSignalSpy>
#include <QTest>

// Checks both directions of the index link: Value() reads the value text at the current index, and
// SetValue() searches the value texts and moves the index to the match, or to -1 when no item has
// one. The two table-driven tests take their rows from the _data slot of the same name and build a
// fresh box for each row. The remaining slots pin down who holds the value list: SetValues()
// copies it, Values() hands out a live reference, and neither items nor values follow changes in
// the other.
class TestVariantComboBox : public QObject
{
    Q_OBJECT

private slots:
    void readValue_data();
    void readValue();
    void selectByValue_data();
    void selectByValue();
    void assignedValuesAreCopied();
    void valuesReferenceEditsTheControl();
    void itemsAndValuesAreIndependent();
};

void TestVariantComboBox::readValue_data()
{
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("value");

    const QStringList abc = {"a", "b", "c"};
    QTest::newRow("item with a value") << abc << QStringList{"1", "2", "3"} << 1 << "2";
    // Index 2 lies past the end of a one-entry value list, so Value() must give an empty text
    // instead of reading out of range.
    QTest::newRow("fewer values, item without one") << abc << QStringList{"1"} << 2 << "";
    QTest::newRow("fewer values, item with one") << abc << QStringList{"1"} << 0 << "1";
    QTest::newRow("no values at all") << abc << QStringList() << 0 << "";
    QTest::newRow("more values than items, last item")
        << QStringList{"a"} << QStringList{"1", "2", "3"} << 0 << "1";
    QTest::newRow("duplicate values, later item") << abc << QStringList{"x", "y", "x"} << 2 << "x";
    // An empty result does not tell "nothing selected" from "selected item has an empty value";
    // only the index does, as this row and the next show.
    QTest::newRow("no selection") << abc << QStringList{"1", "2", "3"} << -1 << "";
    QTest::newRow("empty value") << abc << QStringList{"", "2", "3"} << 0 << "";
    QTest::newRow("value kept exactly") << abc << QStringList{" 0x1F ", "2", "3"} << 0 << " 0x1F ";
}

void TestVariantComboBox::readValue()
{
    QFETCH(QStringList, items);
    QFETCH(QStringList, values);
    QFETCH(int, selected);
    QFETCH(QString, value);

    TVariantComboBox box;
    box.addItems(items);
    box.SetValues(values);
    box.setCurrentIndex(selected);
    // Adding items to an empty combo box selects the first one, so the -1 row depends on
    // setCurrentIndex(-1) having cleared that.
    QCOMPARE(box.currentIndex(), selected);
    QCOMPARE(box.Value(), value);
}

void TestVariantComboBox::selectByValue_data()
{
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<int>("before");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("after");

    // Three items "item 0" to "item 2" in every row.
    QTest::newRow("exact match") << QStringList{"7000", "8000", "9000"} << 0 << "9000" << 2;
    QTest::newRow("letter case: ABC finds abc") << QStringList{"x", "abc", "y"} << 0 << "ABC" << 1;
    QTest::newRow("letter case: Cyrillic") << QStringList{"x", "y", "Эмуляция"} << 0 << "эМУЛЯЦИЯ" << 2;
    // A numeric comparison would take 011001 for 11001 and select index 1; as text nothing
    // matches, and the earlier selection 0 is cleared to -1.
    QTest::newRow("text, not number: 011001") << QStringList{"", "11001", "11000"} << 0 << "011001" << -1;
    QTest::newRow("text, not number: 11001.0") << QStringList{"", "11001", "11000"} << 0 << "11001.0" << -1;
    QTest::newRow("no trimming") << QStringList{"", "11001", "11000"} << 0 << " 11001" << -1;
    QTest::newRow("whole text, not a prefix") << QStringList{"", "11001", "11000"} << 0 << "1100" << -1;
    QTest::newRow("duplicates: the first wins") << QStringList{"x", "y", "x"} << 1 << "x" << 0;
    // "4" sits at value index 3 while the box has items 0 to 2, so the match has no item to select
    // and the result is -1.
    QTest::newRow("found only past the items") << QStringList{"1", "2", "3", "4"} << 1 << "4" << -1;
    QTest::newRow("not in the list") << QStringList{"1", "2", "3"} << 1 << "5" << -1;
    QTest::newRow("not in the list, nothing selected before")
        << QStringList{"1", "2", "3"} << -1 << "5" << -1;
    // Empty text is searched for like other text; it does not mean "clear the selection".
    QTest::newRow("empty text finds the empty value") << QStringList{"1", "", "3"} << 0 << "" << 1;
    QTest::newRow("the item already selected") << QStringList{"1", "2", "3"} << 1 << "2" << 1;
}

void TestVariantComboBox::selectByValue()
{
    QFETCH(QStringList, values);
    QFETCH(int, before);
    QFETCH(QString, text);
    QFETCH(int, after);

    TVariantComboBox box;
    box.addItems({"item 0", "item 1", "item 2"});
    box.SetValues(values);
    box.setCurrentIndex(before);
    // Only the user's picking raises the change signal; currentIndexChanged may follow the index.
    QSignalSpy activated(&box, &QComboBox::activated);
    QSignalSpy textActivated(&box, &QComboBox::textActivated);

    box.SetValue(text);
    QCOMPARE(box.currentIndex(), after);
    QCOMPARE(activated.count(), 0);
    QCOMPARE(textActivated.count(), 0);
    // A miss needs its own branch because values.at(-1) would be out of range.
    if (after < 0) {
        QCOMPARE(box.currentText(), QString());
        QCOMPARE(box.Value(), QString());
    } else {
        QCOMPARE(box.currentText(), QStringLiteral("item %1").arg(after));
        // Value() gives the stored spelling, not the text searched for: "ABC" selects index 1 and
        // reads back "abc".
        QCOMPARE(box.Value(), values.at(after));
    }
    // Selecting by value never changes either list.
    QCOMPARE(box.count(), 3);
    QCOMPARE(box.Values(), values);
}

void TestVariantComboBox::assignedValuesAreCopied()
{
    TVariantComboBox box;
    box.addItems({"a", "b"});
    QStringList source = {"1", "2"};
    box.SetValues(source);
    source[0] = QStringLiteral("9");
    source << QStringLiteral("3");
    QCOMPARE(box.Values(), QStringList({"1", "2"}));
    box.setCurrentIndex(0);
    QCOMPARE(box.Value(), QStringLiteral("1"));

    // And the other way round: the caller's list is not the control's.
    box.Values()[1] = QStringLiteral("changed");
    QCOMPARE(source, QStringList({"9", "2", "3"}));

    // A second assignment replaces the whole list.
    box.SetValues({"x"});
    QCOMPARE(box.Values(), QStringList{"x"});
    box.setCurrentIndex(1);
    QCOMPARE(box.Value(), QString());
}

void TestVariantComboBox::valuesReferenceEditsTheControl()
{
    TVariantComboBox box;
    box.addItems({"a", "b", "c"});
    QStringList &values = box.Values();
    values << "1"
           << "2";
    box.setCurrentIndex(1);
    QCOMPARE(box.Value(), QStringLiteral("2"));

    values[1] = QStringLiteral("two");
    // The index has not moved since the edit, so Value() must look the text up on each call rather
    // than keep it from the selection.
    QCOMPARE(box.Value(), QStringLiteral("two"));
    values << QStringLiteral("3");
    box.setCurrentIndex(2);
    QCOMPARE(box.Value(), QStringLiteral("3"));
    box.SetValue(QStringLiteral("TWO"));
    QCOMPARE(box.currentIndex(), 1);

    values.clear();
    QCOMPARE(box.Value(), QString());
    // Clearing empties the same list object, so a reference taken earlier stays usable.
    QCOMPARE(&box.Values(), &values);
}

void TestVariantComboBox::itemsAndValuesAreIndependent()
{
    TVariantComboBox box;
    box.addItems({"a", "b", "c"});
    box.SetValues({"1", "2", "3"});

    // Removing an item leaves the values where they are: the index alone links them.
    box.removeItem(0);
    QCOMPARE(box.Values(), QStringList({"1", "2", "3"}));
    box.setCurrentIndex(0);
    QCOMPARE(box.currentText(), QStringLiteral("b"));
    // "b" has moved to index 0 and now reads "1", which belonged to the removed "a"; code that
    // removes an item must remove its value too if the pairs are to hold.
    QCOMPARE(box.Value(), QStringLiteral("1"));
    // "3" now belongs to no item.
    box.SetValue(QStringLiteral("3"));
    QCOMPARE(box.currentIndex(), -1);

    // Changing values leaves the items as they are.
    box.SetValues({});
    QCOMPARE(box.count(), 2);
    QCOMPARE(box.itemText(1), QStringLiteral("c"));
}

// Combo boxes are widgets and need a QApplication, which this macro creates before running the
// slots.
QTEST_MAIN(TestVariantComboBox)
#include "tst_variantcombobox.moc"
