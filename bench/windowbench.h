#pragma once
// What the benchmark programs that drive the window share: boxes nobody answers, and waiting for
// a signal with the event loop running.
#include "engine/chromium/chromiumprocess.h"
#include "engine/chromium/webview.h"
#include "engine/enginesettings.h"
#include "ui/dialogs.h"
#include "ui/mainform.h"

#include <QEventLoop>
#include <QFile>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <memory>

// No person answers here: every box is counted and printed.
class SilentDialogs : public Dialogs
{
public:
    int shown = 0;
    void error(QWidget *, const QString &text) override { report("error", text); }
    void warning(QWidget *, const QString &text) override { report("warning", text); }
    bool question(QWidget *, const QString &text) override
    {
        report("question", text);
        return true;
    }
    QString input(QWidget *, const QString &, const QString &) override { return QString(); }
    void generalError(QWidget *, const QString &text) override { report("general error", text); }
    void summary(QWidget *, const QString &heading, const QString &text) override
    {
        report("summary", heading + QLatin1Char('\n') + text);
    }
    bool pageDialog(QWidget *, const PageDialog &dialog, QString *) override
    {
        report("page dialog", dialog.message);
        return true;
    }
    QStringList chooseFiles(QWidget *, bool) override
    {
        report("file chooser", QString());
        return {};
    }

private:
    void report(const char *kind, const QString &text)
    {
        ++shown;
        fprintf(stderr, "%s box: %s\n", kind, qPrintable(text));
    }
};

// Runs the event loop until the signal comes or timeoutMs pass; true when it came.
template <class Sender, class Signal> bool waitFor(Sender *sender, Signal signal, int timeoutMs)
{
    QEventLoop loop;
    bool came = false;
    auto conn = QObject::connect(sender, signal, &loop, [&] {
        came = true;
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(conn);
    return came;
}

// The window on the real browser, in a program folder of its own whose size list holds sizes; one
// browser for the whole run, as the program has. open() shows it with its start page loaded.
struct BenchWindow
{
    QTemporaryDir dir;
    SilentDialogs dialogs;
    std::unique_ptr<EngineSettings> settings;
    rv::ChromiumProcess browser;
    std::unique_ptr<TMainForm> form;

    bool open(const QString &name, const QStringList &sizes)
    {
        QFile list(dir.filePath(QStringLiteral("ssizes.txt")));
        if (!list.open(QIODevice::WriteOnly)) {
            fprintf(stderr, "cannot write %s\n", qPrintable(list.fileName()));
            return false;
        }
        list.write(sizes.join(QStringLiteral("\r\n")).toUtf8() + "\r\n");
        list.close();
        settings = std::make_unique<EngineSettings>(name, dir.filePath(QStringLiteral("engine.ini")));
        QString error;
        if (!browser.start(&error)) {
            fprintf(stderr, "cannot start the browser: %s\n", qPrintable(error));
            return false;
        }
        form = std::make_unique<TMainForm>(dir.path() + QLatin1Char('/'), settings.get(), &dialogs,
                                           [this] { return new WebView(&browser); });
        form->show();
        return waitFor(form->WB.data(), &BrowserView::DocumentComplete, 30000); // about:blank
    }
};
