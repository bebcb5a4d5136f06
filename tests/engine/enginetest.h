#pragma once
// What the tests on the real browser share: one browser per test program (as the program has one
// per run), the view made on it, and waits for the browser's answers.
#include "core/jpegfile.h"
#include "engine/chromium/chromiumprocess.h"
#include "engine/chromium/pagesession.h"
#include "engine/chromium/webview.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonValue>
#include <QKeyEvent>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <memory>

inline rv::ChromiumProcess *&testBrowserSlot()
{
    static rv::ChromiumProcess *browser = nullptr;
    return browser;
}

inline rv::ChromiumProcess *testBrowser()
{
    return testBrowserSlot();
}

// The browser lives from before the test object to after it.
#define ENGINE_TEST_MAIN(TestClass)                                                                          \
    int main(int argc, char *argv[])                                                                         \
    {                                                                                                        \
        QApplication app(argc, argv);                                                                        \
        rv::ChromiumProcess browser;                                                                         \
        browser.setDownloadsAsked(true); /* as the window's */                                               \
        testBrowserSlot() = &browser;                                                                        \
        int result = 0;                                                                                      \
        {                                                                                                    \
            TestClass test;                                                                                  \
            result = QTest::qExec(&test, argc, argv);                                                        \
        }                                                                                                    \
        testBrowserSlot() = nullptr;                                                                         \
        return result;                                                                                       \
    }

// The window's browser control as the program makes it, on the test program's browser.
class TestWebView : public WebView
{
public:
    TestWebView() : WebView(testBrowser()) {}
};

// A process as /proc shows it: its parent and its process group.
struct ProcessEntry
{
    qint64 pid = 0;
    qint64 parent = 0;
    qint64 group = 0;
};

inline QList<ProcessEntry> processTable()
{
    QList<ProcessEntry> table;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // Fields after the command name in parentheses: state, ppid, pgrp, ...
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 2)
            table.append({pid, fields.at(1).toLongLong(), fields.at(2).toLongLong()});
    }
    return table;
}

// The processes of the browser: its own process group (it is started in a session of its own).
inline QList<qint64> browserProcesses(qint64 leader)
{
    QList<qint64> pids;
    for (const ProcessEntry &p : processTable()) {
        if (p.group == leader)
            pids << p.pid;
    }
    return pids;
}

// The processes a browser started, at any depth, that have this among their arguments (or a
// program of this name).
inline QList<qint64> childrenWith(qint64 leader, const QByteArray &argument)
{
    const QList<ProcessEntry> table = processTable();
    QSet<qint64> family{leader};
    for (qsizetype before = 0; before != family.size();) {
        before = family.size();
        for (const ProcessEntry &p : table) {
            if (family.contains(p.parent))
                family.insert(p.pid);
        }
    }
    QList<qint64> found;
    for (const ProcessEntry &p : table) {
        if (p.pid == leader || !family.contains(p.pid))
            continue;
        // Chromium writes its helpers' arguments into one, space-separated.
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(p.pid));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &word : cmdline.readAll().replace('\0', ' ').split(' ')) {
            if (word == argument || word.endsWith('/' + argument)) {
                found << p.pid;
                break;
            }
        }
    }
    return found;
}

inline QString fixturePage(const QString &name)
{
    return QStringLiteral(FIXTURES_DIR "/pages/") + name;
}

// A page a test writes for itself; false when it cannot be written.
inline bool writePage(const QString &path, const QByteArray &html)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(html) == html.size() && file.flush();
}

inline QString fixtureUrl(const QString &name)
{
    return QUrl::fromLocalFile(fixturePage(name)).toString();
}

// Loads a page and waits until the browser reports the document complete.
inline bool loadAndWait(BrowserView *view, const QString &address, int timeoutMs = 30000)
{
    QSignalSpy complete(view, &BrowserView::DocumentComplete);
    QString error;
    if (!view->Navigate(address, &error))
        return false;
    return complete.wait(timeoutMs) && view->DocumentLoaded();
}

// Asks through ask(done) and runs the event loop until done has been called with the answer or the
// time is up (then the default value). The answer lands in shared state: one that comes late
// finds it still there.
template <typename T, typename Ask> T answerNow(Ask ask, int timeoutMs)
{
    struct Answer
    {
        bool given = false;
        T value{};
    };
    auto answer = std::make_shared<Answer>();
    ask([answer](T value) {
        answer->value = std::move(value);
        answer->given = true;
    });
    QElapsedTimer t;
    t.start();
    while (!answer->given && t.elapsed() < timeoutMs)
        QTest::qWait(5);
    return answer->value;
}

// The picture a capture gives, decoded; null when there was none.
inline QImage captureNow(BrowserView *view, int timeoutMs = 30000)
{
    const PagePicture picture =
        answerNow<PagePicture>([view](auto done) { view->Capture(rv::CaptureOptions(), done); }, timeoutMs);
    if (!picture.jpeg.isEmpty()) {
        rv::JpegImage jpeg;
        return jpeg.loadFromData(picture.jpeg) ? jpeg.image() : QImage();
    }
    return picture.image;
}

inline std::optional<rv::PageMetrics> measureNow(BrowserView *view, int timeoutMs = 30000)
{
    return answerNow<std::optional<rv::PageMetrics>>([view](auto done) { view->MeasurePage(done); },
                                                     timeoutMs);
}

// The value of a script in the page (undefined when it did not answer).
inline QJsonValue evaluateNow(BrowserView *view, const QString &expression, int timeoutMs = 10000)
{
    auto *web = qobject_cast<WebView *>(view);
    if (!web)
        return QJsonValue(QJsonValue::Undefined);
    return answerNow<QJsonValue>(
        [web, expression](auto done) {
            web->session()->evaluate(expression, [done](const QJsonValue &v, bool ok) {
                done(ok ? v : QJsonValue(QJsonValue::Undefined));
            });
        },
        timeoutMs);
}

// What the fixture pages write to the body's data-log (which scripts of any world can read).
inline QString pageLog(BrowserView *view)
{
    return evaluateNow(view, QStringLiteral("document.body.dataset.log || ''")).toString();
}

// Types text as a keyboard does: one key press and release a character (QTest's own helper takes
// Latin letters only).
inline void type(QWidget *target, const QString &text)
{
    for (const QChar c : text) {
        const int key = c.toUpper().unicode();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &release);
    }
}

inline bool nearColour(QRgb pixel, QColor expected, int tolerance = 8)
{
    return qAbs(qRed(pixel) - expected.red()) <= tolerance &&
           qAbs(qGreen(pixel) - expected.green()) <= tolerance &&
           qAbs(qBlue(pixel) - expected.blue()) <= tolerance;
}

// What visitor.html's squares say is not as a visitor at a desktop size has it (red).
inline QStringList visitorMisses(const QImage &image, double scale)
{
    static const char *const cells[] = {"(hover: hover)",      "(pointer: fine)",   "(any-hover: hover)",
                                        "(any-pointer: fine)", "not (hover: none)", "screen.*",
                                        "(device-width)"};
    QStringList misses;
    for (int i = 0; i < 7; ++i) {
        const QRgb pixel = image.pixel(int((40 * i + 20) * scale), int(20 * scale));
        if (!nearColour(pixel, QColor(0, 160, 0), 24))
            misses << QString::fromLatin1(cells[i]);
    }
    return misses;
}
