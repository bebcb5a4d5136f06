// The engine emulation selector on "О программе": what it stores, the warning and the end of the
// browser control, what the window shows at start, what every action does once the control is
// gone, and the user-agent caption.

#include "core/emulationlevels.h"
#include "testwindow.h"
#include "ui/pagecontrol.h"
#include "ui/variantcombobox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <optional>

namespace {

// The tests expect this exact text in two places: as the warning shown on each choice, and as the
// status text of browser actions once the control is gone.
const QString kRestart = QStringLiteral("Для применения настроек необходимо перезапустить приложение.");
// IniFormat reads this as key "resolvista" in group "FEATURE_BROWSER_EMULATION". The failure test
// looks for the key part in the error text.
const QString kKey = QStringLiteral("FEATURE_BROWSER_EMULATION/resolvista");

struct EngineWindow : TestWindow<>
{
    explicit EngineWindow(const QString &iniPath) : TestWindow({.ini = iniPath, .show = true}) {}

    // The handler is called directly, so it runs even when the index is already the current one.
    // userAgentCaption() relies on this when it shows page 2 twice in a row.
    void showPage(int index)
    {
        form.PageControl1->SetActivePageIndex(index);
        form.PageControl1Change();
    }
    // Selecting an index must not itself raise the warning: the tests expect exactly one warning
    // per choose(), and that one comes from the explicit handler call.
    void choose(int index)
    {
        form.EngineVer->setCurrentIndex(index);
        form.EngineVerChange();
    }
};

// Reads through a QSettings object of its own instead of asking the form. An invalid QVariant
// means that the entry is absent, which is how the tests recognise a removed level.
QVariant storedValue(const QString &iniPath)
{
    return QSettings(iniPath, QSettings::IniFormat).value(kKey);
}

// sync() writes the value out at once, so it is in place before a test builds the window that
// reads it.
void store(const QString &iniPath, const QVariant &value)
{
    QSettings settings(iniPath, QSettings::IniFormat);
    settings.setValue(kKey, value);
    settings.sync();
}

} // namespace

class TestEngineLevel : public QObject
{
    Q_OBJECT

private slots:
    void choiceIsStoredThenBrowserEnds_data();
    void choiceIsStoredThenBrowserEnds();
    void laterChoicesWarnAndStoreWithoutError();
    void unwritableStoreIsReportedAfterTheWarning();
    void startShowsStoredLevel_data();
    void startShowsStoredLevel();
    void actionsAfterTheBrowserHasGone();
    void userAgentCaption();
    void userAgentForLevel_data();
    void userAgentForLevel();

private:
    QTemporaryDir m_dir;
    // Qt Test runs all cases and data rows on one object, so the counter gives each window its own
    // path: engine1.ini, engine2.ini and so on. Without it a row would start with the level left
    // by the row before. Only the path is made here, not the file.
    int m_serial = 0;
    QString freshIni() { return m_dir.filePath(QStringLiteral("engine%1.ini").arg(++m_serial)); }
};

void TestEngineLevel::choiceIsStoredThenBrowserEnds_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("level"); // 0: the entry is removed

    // Index -1 is a combo box with nothing selected; it must act like the default item and remove
    // the entry.
    QTest::newRow("no selection") << -1 << 0;
    QTest::newRow("По-умолчанию") << 0 << 0;
    QTest::newRow("Edge") << 1 << 11001;
    QTest::newRow("IE 11") << 2 << 11000;
    QTest::newRow("IE 10 compatibility") << 3 << 10001;
    QTest::newRow("IE 10") << 4 << 10000;
    QTest::newRow("IE 9 compatibility") << 5 << 9999;
    QTest::newRow("IE 9") << 6 << 9000;
    QTest::newRow("IE 8 compatibility") << 7 << 8888;
    QTest::newRow("IE 8") << 8 << 8000;
    QTest::newRow("IE 7") << 9 << 7000;
}

void TestEngineLevel::choiceIsStoredThenBrowserEnds()
{
    QFETCH(int, index);
    QFETCH(int, level);
    const QString ini = freshIni();
    // With no earlier entry, the rows with level 0 would pass even if nothing were ever removed.
    store(ini, 4242); // an earlier choice, to be replaced or removed

    EngineWindow w(ini);
    QCOMPARE(w.form.EngineVer->currentIndex(), 0); // 4242 is no item
    // Taken before the choice because a QPointer turns null by itself when its object is deleted.
    // This tells a destroyed control from one that the form has merely stopped pointing to.
    QPointer<FakeBrowser> browser = w.browser;
    QVERIFY(browser);
    QCOMPARE(w.form.ScrollBox1->widget(), browser.data());

    // The store is written before the warning; the control lives and works while it is open.
    QVariant storedDuringWarning;
    // Starts false so that the check after choose() also fails if the warning callback never runs.
    bool aliveDuringWarning = false;
    w.dialogs.onWarning = [&] {
        storedDuringWarning = storedValue(ini);
        aliveDuringWarning = !w.form.WB.isNull() && browser;
        if (browser)
            emit browser->StatusTextChange(QStringLiteral("still loading"));
    };
    w.choose(index);

    QCOMPARE(w.dialogs.warnings, QStringList{kRestart});
    QVERIFY(aliveDuringWarning);
    // The text was emitted from inside the warning, so it proves that the signal was still
    // connected then, and that ending the browser does not overwrite the status.
    QCOMPARE(w.form.StatusText(), QStringLiteral("still loading"));
    if (level == 0) {
        QVERIFY(!storedDuringWarning.isValid());
        QVERIFY(!storedValue(ini).isValid());
    } else {
        QCOMPARE(storedDuringWarning.toInt(), level);
        QCOMPARE(storedValue(ini).toInt(), level);
    }
    QVERIFY(w.form.WB.isNull());
    QVERIFY(browser.isNull()); // destroyed, not just let go
    QVERIFY(w.form.ScrollBox1->widget() == nullptr);
    QVERIFY(w.dialogs.generalErrors.isEmpty());
}

// Only the first choice has a browser to end. The later ones must take the same path with WB
// already null, still storing and warning, and raising no error.
void TestEngineLevel::laterChoicesWarnAndStoreWithoutError()
{
    const QString ini = freshIni();
    EngineWindow w(ini);
    bool aliveDuringWarning = true;
    w.dialogs.onWarning = [&] { aliveDuringWarning = !w.form.WB.isNull(); };

    w.choose(1);
    QVERIFY(aliveDuringWarning);
    QVERIFY(w.form.WB.isNull());
    QCOMPARE(storedValue(ini).toInt(), 11001);

    w.choose(6);
    // The first choice left this flag true, so false proves that the callback ran again and found
    // the control already gone.
    QVERIFY(!aliveDuringWarning);
    QCOMPARE(storedValue(ini).toInt(), 9000);
    w.choose(6); // the same level again: stored and warned all the same
    QCOMPARE(storedValue(ini).toInt(), 9000);
    w.choose(0);
    QVERIFY(!storedValue(ini).isValid());

    // One warning for each of the four choices 1, 6, 6 and 0; the repeated 6 is not skipped.
    QCOMPARE(w.dialogs.warnings, QStringList(4, kRestart));
    QVERIFY(w.dialogs.generalErrors.isEmpty());
    QVERIFY(w.dialogs.errors.isEmpty());
    QVERIFY(w.form.WB.isNull());
}

void TestEngineLevel::unwritableStoreIsReportedAfterTheWarning()
{
    // The store's folder is a file: nothing can be written beneath it.
    const QString blocker = m_dir.filePath(QStringLiteral("blocker"));
    {
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    EngineWindow w(blocker + QStringLiteral("/engine.ini"));
    QPointer<FakeBrowser> browser = w.browser;
    // -1 cannot be a list size, so the later comparison with 0 proves both that the callback ran
    // and that no error had been reported by then.
    int errorsDuringWarning = -1;
    bool aliveDuringWarning = false;
    w.dialogs.onWarning = [&] {
        errorsDuringWarning = w.dialogs.generalErrors.size();
        aliveDuringWarning = !w.form.WB.isNull();
    };

    w.choose(2);
    QCOMPARE(w.dialogs.warnings, QStringList{kRestart});
    QCOMPARE(errorsDuringWarning, 0);
    QVERIFY(aliveDuringWarning);
    QVERIFY(browser.isNull());
    QCOMPARE(w.dialogs.generalErrors.size(), 1);
    QVERIFY2(w.dialogs.generalErrors.first().contains(QStringLiteral("resolvista")),
             qPrintable(w.dialogs.generalErrors.first())); // names the entry
    // The selector shows the level that stays in force: none was ever stored.
    QCOMPARE(w.form.EngineVer->currentIndex(), 0);

    // Later failures: the same warning and report, nothing else to destroy.
    w.choose(3);
    // The lists add up over the window's life: two failed choices give two warnings and two
    // reports.
    QCOMPARE(w.dialogs.warnings.size(), 2);
    QCOMPARE(w.dialogs.generalErrors.size(), 2);
    QCOMPARE(w.form.EngineVer->currentIndex(), 0);
    // The failed writes must not have replaced the blocking file with a folder.
    QVERIFY(QFileInfo(blocker).isFile());
}

void TestEngineLevel::startShowsStoredLevel_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("index");

    QTest::newRow("nothing stored") << QVariant() << 0;
    QTest::newRow("9000") << QVariant(9000) << 6;
    QTest::newRow("9999") << QVariant(9999) << 5;
    QTest::newRow("11001") << QVariant(11001) << 1;
    QTest::newRow("7000") << QVariant(7000) << 9;
    QTest::newRow("12345, no item") << QVariant(12345) << 0;
    QTest::newRow("not a number") << QVariant(QStringLiteral("abc")) << 0;
}

void TestEngineLevel::startShowsStoredLevel()
{
    QFETCH(QVariant, stored);
    QFETCH(int, index);
    const QString ini = freshIni();
    // For the invalid QVariant no file is written, so that row starts with no settings at all.
    if (stored.isValid())
        store(ini, stored);

    EngineWindow w(ini);
    QCOMPARE(w.form.EngineVer->currentIndex(), index);
    // Showing it is no change: nothing is stored, warned or destroyed.
    QVERIFY(w.dialogs.warnings.isEmpty());
    QVERIFY(w.dialogs.generalErrors.isEmpty());
    QVERIFY(!w.form.WB.isNull());
    // INI files hold text, so 9000 is expected back as "9000". The rows "12345" and "abc" show the
    // default item, yet their entries must stay in the file unchanged.
    QCOMPARE(storedValue(ini), stored.isValid() ? QVariant(stored.toString()) : QVariant());
}

void TestEngineLevel::actionsAfterTheBrowserHasGone()
{
    const QString ini = freshIni();
    EngineWindow w(ini);
    // Before: the go button reaches the browser.
    w.form.AddressBox->setEditText(QStringLiteral("http://first.example/"));
    w.form.BtnGoClick();
    QCOMPARE(w.browser->navigated.last(), QStringLiteral("http://first.example/"));

    w.choose(4);
    QVERIFY(w.form.WB.isNull());
    // Clears the status before each action. Otherwise the restart text left by one action would
    // let the next one pass without setting it.
    auto resetStatus = [&w] { w.form.WBStatusTextChange(QString()); };

    resetStatus();
    w.form.AddressBox->setEditText(QStringLiteral("http://second.example/"));
    w.form.BtnGoClick();
    QCOMPARE(w.form.AddressBox->itemText(0), QStringLiteral("http://second.example/")); // history kept
    QCOMPARE(w.form.StatusText(), kRestart);

    resetStatus();
    w.form.BtnStopClick();
    QCOMPARE(w.form.StatusText(), kRestart);

    resetStatus();
    w.form.SizeCombo->setCurrentIndex(3);
    w.form.SizeComboChange();
    QCOMPARE(w.form.StatusText(), kRestart);

    // A new custom size still joins the list.
    resetStatus();
    const int entries = w.form.SizeCombo->count();
    w.dialogs.inputAnswers = {QStringLiteral("800x600")};
    // The last item is the one that asks for a custom size; the dialog takes its answer from
    // inputAnswers, so that must be filled first.
    w.form.SizeCombo->setCurrentIndex(entries - 1);
    w.form.SizeComboChange();
    QCOMPARE(w.form.SizeCombo->count(), entries + 1);
    QVERIFY(w.form.SizeCombo->findText(QStringLiteral("800x600")) >= 0);
    QCOMPARE(w.form.StatusText(), kRestart);

    for (bool checked : {true, false}) {
        resetStatus();
        w.form.HeightBox->setChecked(checked);
        w.form.HeightBoxClick();
        QCOMPARE(w.form.StatusText(), kRestart);
    }

    resetStatus();
    w.form.BtnPreviewGenClick();
    QCOMPARE(w.form.StatusText(), kRestart);
    QVERIFY(!w.form.SnapshotRunning());
    // entryList() is also empty for a folder that does not exist, so this holds whether or not the
    // folder was created.
    QVERIFY(QDir(w.tmp.filePath(QStringLiteral("previews"))).entryList(QDir::Files).isEmpty());

    w.showPage(2);
    QCOMPARE(w.form.BrowserVersion->text(), QString());
    w.showPage(1);
    w.showPage(0);
    QVERIFY(w.dialogs.errors.isEmpty());
    QVERIFY(w.dialogs.generalErrors.isEmpty());
}

void TestEngineLevel::userAgentCaption()
{
    EngineWindow w(freshIni());
    // The caption keeps this placeholder until page 2 is first shown.
    QCOMPARE(w.form.BrowserVersion->text(), QStringLiteral("BrowserVersion"));

    w.browser->userAgent = QStringLiteral("Agent/2.0 (test)");
    w.showPage(2);
    QCOMPARE(w.form.BrowserVersion->text(), QStringLiteral("Agent/2.0 (test)"));

    // Other pages leave the caption alone; each return to the page reads again.
    w.browser->userAgent = QStringLiteral("Agent/3.0");
    w.showPage(1);
    w.showPage(0);
    QCOMPARE(w.form.BrowserVersion->text(), QStringLiteral("Agent/2.0 (test)"));
    w.showPage(2);
    QCOMPARE(w.form.BrowserVersion->text(), QStringLiteral("Agent/3.0"));

    // A browser that gives no user agent must clear the caption, not leave the previous one
    // standing.
    w.browser->userAgent = std::nullopt;
    w.showPage(0);
    w.showPage(2);
    QCOMPARE(w.form.BrowserVersion->text(), QString());

    w.browser->userAgent = QStringLiteral("Agent/4.0");
    w.showPage(2);
    QCOMPARE(w.form.BrowserVersion->text(), QStringLiteral("Agent/4.0"));
    // This destroys the control, so w.browser must not be used below. The caption was "Agent/4.0"
    // just before, so an empty one shows that no old value is kept.
    w.choose(1);
    w.showPage(0);
    w.showPage(2);
    QCOMPARE(w.form.BrowserVersion->text(), QString());
}

// The two levels of a pair share one string, for example 11001 and 11000, or 9999 and 9000.
void TestEngineLevel::userAgentForLevel_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("agent");

    const QString ie11 =
        QStringLiteral("Mozilla/5.0 (Windows NT 10.0; WOW64; Trident/7.0; rv:11.0) like Gecko");
    const QString ie10 =
        QStringLiteral("Mozilla/5.0 (compatible; MSIE 10.0; Windows NT 10.0; WOW64; Trident/7.0)");
    const QString ie9 =
        QStringLiteral("Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 10.0; WOW64; Trident/7.0)");
    const QString ie8 =
        QStringLiteral("Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 10.0; WOW64; Trident/7.0)");
    const QString ie7 =
        QStringLiteral("Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 10.0; WOW64; Trident/7.0)");
    QTest::newRow("11001") << 11001 << ie11;
    QTest::newRow("11000") << 11000 << ie11;
    QTest::newRow("10001") << 10001 << ie10;
    QTest::newRow("10000") << 10000 << ie10;
    QTest::newRow("9999") << 9999 << ie9;
    QTest::newRow("9000") << 9000 << ie9;
    QTest::newRow("8888") << 8888 << ie8;
    QTest::newRow("8000") << 8000 << ie8;
    QTest::newRow("7000") << 7000 << ie7;
    // Levels are matched exactly, not rounded to the nearest known one: 11002 is just one above
    // 11001 and still gives an empty string, as does the negative of a known level.
    QTest::newRow("0") << 0 << QString();
    QTest::newRow("12345") << 12345 << QString();
    QTest::newRow("11002") << 11002 << QString();
    QTest::newRow("-9000") << -9000 << QString();
}

void TestEngineLevel::userAgentForLevel()
{
    QFETCH(int, level);
    QFETCH(QString, agent);
    QCOMPARE(rv::userAgentForLevel(level), agent);
}

// The class with Q_OBJECT is defined in a .cpp file, so the moc output has to be included here,
// after the definition, or the test would not link.
QTEST_MAIN(TestEngineLevel)
#include "tst_enginelevel.moc"
