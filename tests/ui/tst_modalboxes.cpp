// The window's own modal boxes as a person meets them: their captions and where they open.

#include "ui/dialogs.h"

#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QtTest>

namespace {

// Runs once the box opened by the next call is on screen: reads it, then closes it.
void whenOpen(std::function<void(QDialog *)> read)
{
    // Has to be called before the box is opened. The zero timer fires only when an event loop
    // runs, and the next loop to run is the box's own. The function is captured by value because
    // whenOpen() has returned by then.
    QTimer::singleShot(0, [read] {
        auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        QVERIFY(box);
        read(box);
        // Rejecting comes after reading, as it ends the box's loop and lets the blocked Dialogs
        // call return to the test.
        box->reject();
    });
}

} // namespace

// Both tests open real modal boxes and go through whenOpen(), since nobody is there to close them.
class TestModalBoxes : public QObject
{
    Q_OBJECT

private slots:
    void captions_data();
    void captions();
    void sizeBoxCentredOnTheScreen();
};

// The kind number selects the Dialogs call in captions(), so a new row needs a matching case
// there. Only the input row passes its caption in as an argument; the others expect one that the
// test does not supply.
void TestModalBoxes::captions_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("caption");

    QTest::newRow("error") << 0 << QStringLiteral("Error");
    QTest::newRow("warning") << 1 << QStringLiteral("Warning");
    QTest::newRow("general error") << 2 << QStringLiteral("Tovik Resolvista");
    QTest::newRow("input") << 3 << QStringLiteral("Новое разрешение");
    QTest::newRow("summary") << 4 << QStringLiteral("Tovik Resolvista");
}

void TestModalBoxes::captions()
{
    QFETCH(int, kind);
    QFETCH(QString, caption);

    QWidget window;
    window.show();
    QString shown;
    // The reference to shown stays valid because the box opens and closes within this function.
    whenOpen([&shown](QDialog *box) { shown = box->windowTitle(); });
    Dialogs dialogs;
    switch (kind) {
    case 0:
        dialogs.error(&window, QStringLiteral("Неправильно указано разрешение!"));
        break;
    case 1:
        dialogs.warning(&window, QStringLiteral("Перезапустите программу."));
        break;
    case 2:
        dialogs.generalError(&window, QStringLiteral("Не удаётся записать файл."));
        break;
    case 3:
        dialogs.input(&window, QStringLiteral("Новое разрешение"), QStringLiteral("Введите разрешение"));
        break;
    default:
        dialogs.summary(&window, QStringLiteral("Превью созданы не для всех размеров"),
                        QStringLiteral("Размеров без превью: 1 из 2.\n\n0x768 — размер не поддерживается"));
        break;
    }
    QCOMPARE(shown, caption);
}

void TestModalBoxes::sizeBoxCentredOnTheScreen()
{
    QWidget window;
    window.setGeometry(20, 30, 400, 200); // off the screen's centre
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRect screen = window.screen()->availableGeometry();
    // Makes sure the test can tell the two centres apart: if the screen's centre lay within 20
    // pixels or so of the window's, a box centred on the window could pass too.
    QVERIFY(!QRect(window.geometry().center() - QPoint(20, 20), QSize(40, 40)).contains(screen.center()));

    QRect where;
    int maxLength = 0;
    whenOpen([&](QDialog *box) {
        where = box->frameGeometry();
        // Without a line edit in the box, maxLength stays 0 and the last check fails.
        if (auto *edit = box->findChild<QLineEdit *>())
            maxLength = edit->maxLength();
    });
    Dialogs dialogs;
    const QString text =
        dialogs.input(&window, QStringLiteral("Новое разрешение"), QStringLiteral("Введите"));
    QVERIFY(text.isEmpty()); // closed without OK
    // A default QRect is invalid, so this also proves that the callback ran. The distance below is
    // the sum of both offsets: 3 across and 5 down pass the limit of 8, 5 and 5 do not.
    QVERIFY(where.isValid());
    // Centred as far as the window frame, whose size is known only once the box is shown, lets.
    QVERIFY2((where.center() - screen.center()).manhattanLength() <= 8,
             qPrintable(QStringLiteral("box at %1,%2 %3x%4 on a screen centred at %5,%6")
                            .arg(where.x())
                            .arg(where.y())
                            .arg(where.width())
                            .arg(where.height())
                            .arg(screen.center().x())
                            .arg(screen.center().y())));
    // The limit was read while the box was open, since the line edit belongs to a box that may be
    // gone by now.
    QCOMPARE(maxLength, 255);
}

QTEST_MAIN(TestModalBoxes)
#include "tst_modalboxes.moc"
