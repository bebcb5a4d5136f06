// The page's own boxes: alerts, questions, prompts, the question before leaving, and file choosers
// are the window's modal boxes, and the browser control gets the user's answer, and only while it
// is there.

#include "testwindow.h"

#include <QtTest>

namespace {

using Answer = QPair<bool, QString>;

// Keeps its answers in a list the test owns, so that an answer given after the control has gone
// would still show (if the call did not crash first).
class LoggingBrowser : public FakeBrowser
{
public:
    static inline QList<Answer> *dialogLog = nullptr;
    static inline QList<QStringList> *fileLog = nullptr;

    void AnswerDialog(bool accept, const QString &text) override
    {
        FakeBrowser::AnswerDialog(accept, text);
        if (dialogLog)
            *dialogLog << Answer(accept, text);
    }
    void ChooseFiles(const QStringList &files) override
    {
        FakeBrowser::ChooseFiles(files);
        if (fileLog)
            *fileLog << files;
    }
};

PageDialog pageDialog(const QString &type, const QString &message, const QString &defaultPrompt = QString())
{
    return PageDialog{type, message, defaultPrompt, QStringLiteral("http://shop.example/cart")};
}

} // namespace

Q_DECLARE_METATYPE(PageDialog)
Q_DECLARE_METATYPE(TestDialogs::PageDialogAnswer)

class TestPageDialogs : public QObject
{
    Q_OBJECT
private slots:
    void dialogAnswered_data();
    void dialogAnswered();
    void fileChooserAnswered_data();
    void fileChooserAnswered();
    void downloadAnswered_data();
    void downloadAnswered();
    void noAnswerOnceTheControlHasGone();
};

void TestPageDialogs::dialogAnswered_data()
{
    QTest::addColumn<PageDialog>("dialog");
    QTest::addColumn<QList<TestDialogs::PageDialogAnswer>>("user"); // what the user does, in turn
    QTest::addColumn<bool>("accept");                               // what the page is told
    QTest::addColumn<QString>("text");                              // when accepted

    using A = TestDialogs::PageDialogAnswer;
    QTest::newRow("alert") << pageDialog("alert", "Товар добавлен") << QList<A>{{true}} << true << "";
    QTest::newRow("confirm: OK") << pageDialog("confirm", "Удалить?") << QList<A>{{true}} << true << "";
    QTest::newRow("confirm: Отмена") << pageDialog("confirm", "Удалить?") << QList<A>{{false}} << false << "";
    QTest::newRow("confirm: box closed") << pageDialog("confirm", "Удалить?") << QList<A>{} << false << "";
    QTest::newRow("prompt: text typed") << pageDialog("prompt", "Ваше имя?", "гость")
                                        << QList<A>{{true, QStringLiteral("Анна")}} << true << "Анна";
    QTest::newRow("prompt: default taken")
        << pageDialog("prompt", "Ваше имя?", "гость") << QList<A>{{true}} << true << "гость";
    QTest::newRow("prompt: emptied") << pageDialog("prompt", "Ваше имя?", "гость")
                                     << QList<A>{{true, QString()}} << true << "";
    QTest::newRow("prompt: Отмена") << pageDialog("prompt", "Ваше имя?", "гость") << QList<A>{{false}}
                                    << false << "";
    QTest::newRow("before leaving: Покинуть")
        << pageDialog("beforeunload", "") << QList<A>{{true}} << true << "";
    QTest::newRow("before leaving: Остаться")
        << pageDialog("beforeunload", "") << QList<A>{{false}} << false << "";
}

void TestPageDialogs::dialogAnswered()
{
    QFETCH(PageDialog, dialog);
    QFETCH(QList<TestDialogs::PageDialogAnswer>, user);
    QFETCH(bool, accept);
    QFETCH(QString, text);

    TestWindow<> w;
    w.dialogs.pageDialogAnswers = user;
    w.browser->openDialog(dialog);

    QCOMPARE(w.dialogs.pageDialogs.size(), 1);
    const TestDialogs::ShownPageDialog &shown = w.dialogs.pageDialogs.first();
    QCOMPARE(shown.parent, &w.form);
    QCOMPARE(shown.dialog.type, dialog.type);
    QCOMPARE(shown.dialog.message, dialog.message);
    QCOMPARE(shown.dialog.url, dialog.url);
    QCOMPARE(shown.offeredText, dialog.defaultPrompt); // a prompt opens with the page's text
    QCOMPARE(w.browser->dialogAnswers.size(), 1);
    QCOMPARE(w.browser->dialogAnswers.first().first, accept);
    if (accept) // a refused prompt's text means nothing to the page
        QCOMPARE(w.browser->dialogAnswers.first().second, text);
    QVERIFY(w.browser->chosenFiles.isEmpty());
    QVERIFY(w.dialogs.errors.isEmpty());
    QVERIFY(w.dialogs.generalErrors.isEmpty());
}

void TestPageDialogs::fileChooserAnswered_data()
{
    QTest::addColumn<bool>("multiple");
    QTest::addColumn<QList<QStringList>>("user"); // the files chosen; none: cancelled
    QTest::addColumn<QStringList>("files");

    const QStringList one{QStringLiteral("/home/user/фото.png")};
    const QStringList two{QStringLiteral("/home/user/a.txt"), QStringLiteral("/home/user/b c.txt")};
    QTest::newRow("one file") << false << QList<QStringList>{one} << one;
    QTest::newRow("several files") << true << QList<QStringList>{two} << two;
    QTest::newRow("cancelled: the page hears of it") << false << QList<QStringList>{} << QStringList();
    QTest::newRow("several, cancelled") << true << QList<QStringList>{} << QStringList();
}

void TestPageDialogs::fileChooserAnswered()
{
    QFETCH(bool, multiple);
    QFETCH(QList<QStringList>, user);
    QFETCH(QStringList, files);

    TestWindow<> w;
    w.dialogs.fileAnswers = user;
    w.browser->openFileChooser(multiple);

    QCOMPARE(w.dialogs.fileChoosers, QList<bool>{multiple});
    QCOMPARE(w.browser->chosenFiles, QList<QStringList>{files});
    QVERIFY(w.browser->dialogAnswers.isEmpty());
}

void TestPageDialogs::downloadAnswered_data()
{
    QTest::addColumn<QStringList>("user"); // the path chosen; none: cancelled
    QTest::addColumn<QString>("path");
    QTest::newRow("saved where chosen")
        << QStringList{QStringLiteral("/home/user/отчёт.csv")} << QStringLiteral("/home/user/отчёт.csv");
    QTest::newRow("cancelled: refused") << QStringList() << QString();
}

// A download of the page asks where to save it, with the name the page suggests.
void TestPageDialogs::downloadAnswered()
{
    QFETCH(QStringList, user);
    QFETCH(QString, path);

    TestWindow<> w;
    w.dialogs.saveAnswers = user;
    w.browser->startDownload(QStringLiteral("report.csv"));

    QCOMPARE(w.dialogs.saveQuestions, QStringList{QStringLiteral("report.csv")});
    QCOMPARE(w.browser->savedDownloads, QStringList{path});
}

void TestPageDialogs::noAnswerOnceTheControlHasGone()
{
    QList<Answer> dialogLog;
    QList<QStringList> fileLog;
    LoggingBrowser::dialogLog = &dialogLog;
    LoggingBrowser::fileLog = &fileLog;
    {
        TestWindow<LoggingBrowser> w;
        // The control answers while it is there.
        w.browser->openDialog(pageDialog("alert", "раз"));
        QCOMPARE(dialogLog.size(), 1);

        // It goes while the box is open (its browser ended).
        w.dialogs.pageDialogAnswers << TestDialogs::PageDialogAnswer{true};
        w.dialogs.onPageDialog = [&w] { delete w.form.WB.data(); };
        w.browser->openDialog(pageDialog("confirm", "два"));
        QVERIFY(w.form.WB.isNull());
        QCOMPARE(w.dialogs.pageDialogs.size(), 2);
        QCOMPARE(dialogLog.size(), 1);
    }
    {
        TestWindow<LoggingBrowser> w;
        w.dialogs.fileAnswers << QStringList{QStringLiteral("/tmp/a.txt")};
        w.dialogs.onFileChooser = [&w] { delete w.form.WB.data(); };
        w.browser->openFileChooser(false);
        QVERIFY(w.form.WB.isNull());
        QCOMPARE(w.dialogs.fileChoosers.size(), 1);
        QVERIFY(fileLog.isEmpty());
    }
    LoggingBrowser::dialogLog = nullptr;
    LoggingBrowser::fileLog = nullptr;
}

QTEST_MAIN(TestPageDialogs)
#include "tst_pagedialogs.moc"
