// The address row and the status line: the go button records new addresses at the top of the
// history and opens exactly what was typed; the status bar follows the browser's reports.

#include "testwindow.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>
#include <memory>

namespace {

// The address each new window has already opened before a test acts. init() checks that it is the
// sole navigation, so the expected navigation lists begin with it.
const QString kBlank = QStringLiteral("about:blank");

using Window = TestWindow<>;

} // namespace

// Qt Test runs the private slots in declaration order, with init() and cleanup() around each test
// and each data row, so tests share no window. The helpers in the plain private section are not
// slots and so are not run as tests. Most tests fill the box with setHistory(), enter text with
// type(), press the button with clickGo(), then compare the box's entries with the addresses the
// fake browser logged.
class TestNavigation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void goRecordsHistory_data();
    void goRecordsHistory();
    void twoAddressesInARow();
    void typedTextIsOpenedAsTyped();
    void enterNeitherRecordsNorOpens_data();
    void enterNeitherRecordsNorOpens();
    void pickingAnEntryDoesNotOpen();
    void stop();
    void navigateFailure();
    void progressText_data();
    void progressText();
    void statusSequence();

private:
    void type(const QString &text);
    void clickGo();
    void setHistory(const QStringList &history);
    // The text the status bar shows, read from the bar itself.
    QString shownStatus() const;

    // Holds a window only between init() and cleanup(); it is null outside a test.
    std::unique_ptr<Window> m_w;
};

void TestNavigation::initTestCase()
{
    // Windows come and go between tests, and closing the last one must not make the application
    // quit.
    QApplication::setQuitOnLastWindowClosed(false);
}

void TestNavigation::init()
{
    m_w = std::make_unique<Window>();
    QVERIFY(m_w->tmp.isValid());
    m_w->form.show();
    // Keyboard focus works only in a shown, active window. Without these steps setFocus() would
    // have no real effect, and the tests that depend on entering or leaving the box would prove
    // nothing.
    QVERIFY(QTest::qWaitForWindowExposed(&m_w->form));
    QApplication::setActiveWindow(&m_w->form);
    // The starting point for the tests: exactly one navigation so far, made by the window itself.
    QCOMPARE(m_w->browser->navigated, QStringList{kBlank});
}

void TestNavigation::cleanup()
{
    m_w.reset();
}

// Replaces the box's text through key events instead of setting it, so any completion attached to
// the box can interfere just as it could for a user. A failing QVERIFY here returns from this
// helper alone; the calling test is marked as failed but runs on.
void TestNavigation::type(const QString &text)
{
    QLineEdit *edit = m_w->form.AddressBox->lineEdit();
    QVERIFY(edit);
    edit->setFocus();
    // The first key typed replaces the selection, so the old text needs no separate clearing.
    edit->selectAll();
    // With no characters to type nothing would overwrite the selection, so Delete removes it.
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Delete);
    for (const QChar ch : text) {
        // The ASCII helpers know no Cyrillic keys; such letters arrive as text alone.
        if (ch.unicode() < 0x80)
            QTest::keyClick(edit, char(ch.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

// The click is delivered before this returns, and the tests compare results straight away without
// waiting, so the button's handler has to do its work synchronously.
void TestNavigation::clickGo()
{
    QTest::mouseClick(m_w->form.BtnGo, Qt::LeftButton);
}

void TestNavigation::setHistory(const QStringList &history)
{
    // As start-up leaves it: entries, none selected, the layout's text shown.
    QComboBox *box = m_w->form.AddressBox;
    box->addItems(history);
    // Adding entries to an empty combo box selects the first one, which is undone here. Clearing
    // the index also clears the edit text, so the text has to be set afterwards.
    box->setCurrentIndex(-1);
    box->setEditText(QStringLiteral("http://"));
}

// Problems come back as text in angle brackets, because QCOMPARE cannot be used in a function that
// returns a value. Two labels give "<2 labels in the status bar>", which matches no expected
// status, so the caller's comparison fails and shows the reason.
QString TestNavigation::shownStatus() const
{
    const QList<QLabel *> labels = m_w->form.WBStatus->findChildren<QLabel *>();
    if (labels.size() != 1)
        return QStringLiteral("<%1 labels in the status bar>").arg(labels.size());
    // A label with the right text that the user cannot see must not pass.
    return labels.first()->isVisible() ? labels.first()->text() : QStringLiteral("<hidden>");
}

void TestNavigation::goRecordsHistory_data()
{
    QTest::addColumn<QStringList>("history");
    QTest::addColumn<QString>("typed"); // empty: leave the layout's text
    QTest::addColumn<QStringList>("after");

    const QStringList abc = {"http://a.example/", "http://b.example/", "http://c.example/"};
    // Three entries become four: the new one first, the old ones behind it in their former order.
    QTest::newRow("new address goes to the top")
        << abc << "http://d.example/" << QStringList{"http://d.example/"} + abc;
    QTest::newRow("first address") << QStringList() << "http://a.example/"
                                   << QStringList{"http://a.example/"};
    QTest::newRow("layout text sent unchanged") << QStringList() << "" << QStringList{"http://"};
    QTest::newRow("entry in the middle is not moved") << abc << "http://b.example/" << abc;
    QTest::newRow("other letter case is the same entry") << abc << "HTTP://B.Example/" << abc;
    // Case has to be ignored beyond ASCII too; a comparison that folds only A to Z would add a
    // second entry here.
    QTest::newRow("Cyrillic letter case")
        << QStringList{"http://пример.рф/"} << "http://ПРИМЕР.РФ/" << QStringList{"http://пример.рф/"};
    QTest::newRow("no trimming") << abc << " http://a.example/ " << QStringList{" http://a.example/ "} + abc;
    QTest::newRow("no scheme added") << abc << "a.example" << QStringList{"a.example"} + abc;
    // Only the final slash is missing. Entries are matched as a whole, not by their beginning.
    QTest::newRow("a prefix of an entry is new")
        << abc << "http://a.example" << QStringList{"http://a.example"} + abc;
}

void TestNavigation::goRecordsHistory()
{
    QFETCH(QStringList, history);
    QFETCH(QString, typed);
    QFETCH(QStringList, after);

    setHistory(history);
    // An empty cell stands for the text setHistory() leaves in the box, so the two literals must
    // stay the same.
    const QString address = typed.isEmpty() ? QStringLiteral("http://") : typed;
    if (!typed.isEmpty())
        type(typed);
    // Checked before the click, so that altered typing is not mistaken for a fault of the button.
    QCOMPARE(m_w->form.AddressBox->currentText(), address);
    clickGo();

    QCOMPARE(comboItems(m_w->form.AddressBox), after);
    // The typed text is opened and stays in the box, whatever the stored entry looks like.
    QCOMPARE(m_w->browser->navigated, QStringList({kBlank, address}));
    QCOMPARE(m_w->form.AddressBox->currentText(), address);
    QVERIFY(m_w->dialogs.generalErrors.isEmpty());
}

void TestNavigation::twoAddressesInARow()
{
    setHistory({"http://old.example/"});
    type(QStringLiteral("http://first.example/"));
    clickGo();
    type(QStringLiteral("http://second.example/"));
    clickGo();
    QCOMPARE(comboItems(m_w->form.AddressBox),
             QStringList({"http://second.example/", "http://first.example/", "http://old.example/"}));
    QCOMPARE(m_w->browser->navigated,
             QStringList({kBlank, "http://first.example/", "http://second.example/"}));

    // The same address again opens it again but records nothing.
    clickGo();
    // Still three entries, but four navigations: the blank page, the first address and the second
    // one twice.
    QCOMPARE(m_w->form.AddressBox->count(), 3);
    QCOMPARE(m_w->browser->navigated.size(), 4);
    QCOMPARE(m_w->browser->navigated.last(), QStringLiteral("http://second.example/"));
}

void TestNavigation::typedTextIsOpenedAsTyped()
{
    // Typing the start of a history entry must not turn the typed text into that entry.
    setHistory({"http://example.com/page", "http://EXAMPLE.com/other"});
    // Ignoring case, both entries start with this text, so completion would have something to
    // offer from either. Neither equals it as a whole, so it is recorded as new.
    type(QStringLiteral("http://example.com/"));
    QCOMPARE(m_w->form.AddressBox->currentText(), QStringLiteral("http://example.com/"));
    clickGo();
    QCOMPARE(m_w->browser->navigated.last(), QStringLiteral("http://example.com/"));
    QCOMPARE(comboItems(m_w->form.AddressBox).first(), QStringLiteral("http://example.com/"));
}

void TestNavigation::enterNeitherRecordsNorOpens_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("new address") << "http://typed.example/";
    QTest::newRow("an entry in other letter case") << "HTTP://A.EXAMPLE/";
    QTest::newRow("the start of an entry") << "http://a.ex";
}

// An editable combo box can by itself insert the text on Return or swap it for a matching entry.
// The rows try a new address, an entry in capitals and the start of an entry, and none may change
// the list, the text or the page.
void TestNavigation::enterNeitherRecordsNorOpens()
{
    QFETCH(QString, typed);
    const QStringList history = {"http://a.example/", "http://b.example/"};
    setHistory(history);
    type(typed);
    QLineEdit *edit = m_w->form.AddressBox->lineEdit();
    // Return is the main key and Enter the one on the keypad; Qt reports them as different keys.
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClick(edit, Qt::Key_Enter);
    // Leaving the box finishes the editing as well.
    m_w->form.SizeCombo->setFocus();
    QCoreApplication::processEvents();
    // Makes sure that focus really left; otherwise the end of editing would not have been tried.
    QVERIFY(!edit->hasFocus());

    QCOMPARE(comboItems(m_w->form.AddressBox), history);
    QCOMPARE(m_w->browser->navigated, QStringList{kBlank});
    // The box keeps what was typed.
    QCOMPARE(m_w->form.AddressBox->currentText(), typed);
}

void TestNavigation::pickingAnEntryDoesNotOpen()
{
    const QStringList history = {"http://a.example/", "http://b.example/"};
    setHistory(history);
    QComboBox *box = m_w->form.AddressBox;
    QSignalSpy activated(box, &QComboBox::activated);
    // Arrow keys pick entries the way the user does.
    box->setFocus();
    // Nothing is selected at first, so the first press reaches a.example and the second b.example.
    QTest::keyClick(box, Qt::Key_Down);
    QTest::keyClick(box, Qt::Key_Down);
    // Proves that the box announced a user's choice, which gives meaning to the unchanged
    // navigation list below.
    QVERIFY(activated.count() > 0);
    QCOMPARE(box->currentText(), QStringLiteral("http://b.example/"));
    QCOMPARE(m_w->browser->navigated, QStringList{kBlank});
    QCOMPARE(comboItems(box), history);

    // Opening the picked entry records nothing new and opens it.
    clickGo();
    QCOMPARE(comboItems(box), history);
    QCOMPARE(m_w->browser->navigated, QStringList({kBlank, "http://b.example/"}));
}

// Stopping reaches the browser exactly once and neither opens nor records an address.
void TestNavigation::stop()
{
    QTest::mouseClick(m_w->form.BtnStop, Qt::LeftButton);
    QCOMPARE(m_w->browser->stops, 1);
    QCOMPARE(m_w->browser->navigated, QStringList{kBlank});
    QCOMPARE(m_w->form.AddressBox->count(), 0);
    QVERIFY(m_w->dialogs.generalErrors.isEmpty());
}

void TestNavigation::navigateFailure()
{
    setHistory({"http://a.example/"});
    m_w->browser->navigateFails = true;
    type(QStringLiteral("http://bad.example/"));
    clickGo();
    QCOMPARE(m_w->dialogs.generalErrors, QStringList{QStringLiteral("navigation failed")});
    // The entry was recorded before the browser refused it.
    QCOMPARE(comboItems(m_w->form.AddressBox), QStringList({"http://bad.example/", "http://a.example/"}));
    // The fake logs an address even when it is told to fail, so this shows that the attempt was
    // made.
    QCOMPARE(m_w->browser->navigated.last(), QStringLiteral("http://bad.example/"));
    QVERIFY(m_w->form.isVisible());

    // The program goes on: the next address works.
    m_w->browser->navigateFails = false;
    type(QStringLiteral("http://good.example/"));
    clickGo();
    // The count is still one: the second address raised no further error.
    QCOMPARE(m_w->dialogs.generalErrors.size(), 1);
    QCOMPARE(m_w->browser->navigated.last(), QStringLiteral("http://good.example/"));
}

void TestNavigation::progressText_data()
{
    QTest::addColumn<int>("progress");
    QTest::addColumn<int>("progressMax");
    QTest::addColumn<QString>("shown");

    // Must equal the status text that progressText() sends first; the rows with a zero maximum
    // expect to find it again.
    const QString kept = QStringLiteral("Ожидание ответа");
    QTest::newRow("half") << 5000 << 10000 << "Загрузка (50)...";
    // 1 of 3 is 33.3 percent, and the fraction is rounded up to 34.
    QTest::newRow("a third rounds up") << 1 << 3 << "Загрузка (34)...";
    QTest::newRow("start") << 0 << 10000 << "Загрузка (0)...";
    QTest::newRow("done") << 10000 << 10000 << "Загрузка (100)...";
    // A negative progress is shown as 0, without a minus sign.
    QTest::newRow("minus one") << -1 << 10000 << "Загрузка (0)...";
    // With a maximum of zero there is no percentage to work out, so the report is ignored.
    QTest::newRow("zero maximum keeps the text") << 5000 << 0 << kept;
    QTest::newRow("zero of zero keeps the text") << 0 << 0 << kept;
}

void TestNavigation::progressText()
{
    QFETCH(int, progress);
    QFETCH(int, progressMax);
    QFETCH(QString, shown);

    emit m_w->browser->StatusTextChange(QStringLiteral("Ожидание ответа"));
    emit m_w->browser->ProgressChange(progress, progressMax);
    // The form's own status text and the label on screen are compared separately, so neither can
    // lag behind the other unnoticed.
    QCOMPARE(m_w->form.StatusText(), shown);
    QCOMPARE(shownStatus(), shown);
}

void TestNavigation::statusSequence()
{
    FakeBrowser *fake = m_w->browser;
    QCOMPARE(shownStatus(), QString());

    emit fake->StatusTextChange(QStringLiteral("Открытие страницы http://a.example/..."));
    QCOMPARE(shownStatus(), QStringLiteral("Открытие страницы http://a.example/..."));
    emit fake->ProgressChange(5000, 10000);
    QCOMPARE(shownStatus(), QStringLiteral("Загрузка (50)..."));
    // Zero maximum again: the 50 from the report before stays.
    emit fake->ProgressChange(7000, 0);
    QCOMPARE(shownStatus(), QStringLiteral("Загрузка (50)..."));
    // A navigation that completes empties the bar right after a progress text.
    emit fake->NavigateComplete2();
    QCOMPARE(shownStatus(), QString());

    // Whichever report comes last decides.
    emit fake->ProgressChange(1, 4);
    QCOMPARE(shownStatus(), QStringLiteral("Загрузка (25)..."));
    emit fake->StatusTextChange(QStringLiteral("Готово"));
    QCOMPARE(shownStatus(), QStringLiteral("Готово"));
    emit fake->StatusTextChange(QString());
    QCOMPARE(shownStatus(), QString());

    // A whole load as the engine reports it ends with an empty bar.
    emit fake->StatusTextChange(QStringLiteral("Загрузка..."));
    // Whatever the fake reports at the end of a load, the earlier loading text must not survive
    // it.
    fake->finishLoad();
    QCOMPARE(shownStatus(), QString());
    QCOMPARE(m_w->form.StatusText(), QString());
}

// The class with Q_OBJECT is defined in a .cpp file, so its generated meta-object code has to be
// included below the class.
QTEST_MAIN(TestNavigation)
#include "tst_navigation.moc"
