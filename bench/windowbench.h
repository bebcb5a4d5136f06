#pragma once
// What the benchmark programs that drive the window share: boxes nobody answers, and waiting for
// a signal with the event loop running.
#include "ui/dialogs.h"

#include <QEventLoop>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <cstdio>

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
