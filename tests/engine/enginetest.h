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

// Runs the event loop until the capture answers.
inline QImage captureNow(BrowserView *view, int timeoutMs = 20000)
{
    bool answered = false;
    QImage result;
    view->Capture([&](QImage image) {
        result = std::move(image);
        answered = true;
    });
    QElapsedTimer t;
    t.start();
    while (!answered && t.elapsed() < timeoutMs)
        QTest::qWait(5);
    return result;
}

inline std::optional<rv::PageMetrics> measureNow(BrowserView *view, int timeoutMs = 20000)
{
    bool answered = false;
    std::optional<rv::PageMetrics> result;
    view->MeasurePage([&](std::optional<rv::PageMetrics> m) {
        result = std::move(m);
        answered = true;
    });
    QElapsedTimer t;
    t.start();
    while (!answered && t.elapsed() < timeoutMs)
        QTest::qWait(5);
    return result;
}

inline bool nearColour(QRgb pixel, QColor expected, int tolerance = 8)
{
    return qAbs(qRed(pixel) - expected.red()) <= tolerance &&
           qAbs(qGreen(pixel) - expected.green()) <= tolerance &&
           qAbs(qBlue(pixel) - expected.blue()) <= tolerance;
}
