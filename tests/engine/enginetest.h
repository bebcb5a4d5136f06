#pragma once
#include "engine/engineapp.h"
#include "engine/webview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

// The engine needs its renderer chosen before the application object exists.
#define ENGINE_TEST_MAIN(TestClass)                                                                          \
    int main(int argc, char *argv[])                                                                         \
    {                                                                                                        \
        rv::prepareEngine();                                                                                 \
        QApplication app(argc, argv);                                                                        \
        TestClass test;                                                                                      \
        return QTest::qExec(&test, argc, argv);                                                              \
    }

inline QString fixturePage(const QString &name)
{
    return QStringLiteral(FIXTURES_DIR "/pages/") + name;
}

// Loads a page and waits until the engine reports the document complete.
inline bool loadAndWait(BrowserView *view, const QString &address, int timeoutMs = 30000)
{
    QSignalSpy complete(view, &BrowserView::DocumentComplete);
    QString error;
    if (!view->Navigate(address, &error))
        return false;
    return complete.wait(timeoutMs) && view->DocumentLoaded();
}

// Asks through ask(done) and runs the event loop until done has been called with the answer.
template <typename T, typename Ask> T answerNow(Ask ask, int timeoutMs)
{
    bool answered = false;
    T result;
    ask([&](T answer) {
        result = std::move(answer);
        answered = true;
    });
    QElapsedTimer t;
    t.start();
    while (!answered && t.elapsed() < timeoutMs)
        QTest::qWait(5);
    return result;
}

inline QImage captureNow(BrowserView *view, int timeoutMs = 20000)
{
    return answerNow<QImage>([view](auto done) { view->Capture(done); }, timeoutMs);
}

inline std::optional<rv::PageMetrics> measureNow(BrowserView *view, int timeoutMs = 20000)
{
    return answerNow<std::optional<rv::PageMetrics>>([view](auto done) { view->MeasurePage(done); },
                                                     timeoutMs);
}

inline bool nearColour(QRgb pixel, QColor expected, int tolerance = 8)
{
    return qAbs(qRed(pixel) - expected.red()) <= tolerance &&
           qAbs(qGreen(pixel) - expected.green()) <= tolerance &&
           qAbs(qBlue(pixel) - expected.blue()) <= tolerance;
}
