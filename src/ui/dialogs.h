#pragma once
#include <QString>
#include <QStringList>

class QWidget;
struct PageDialog;

// Every modal box the window shows goes through here, so that tests can answer without a person.
class Dialogs
{
public:
    virtual ~Dialogs() = default;
    // Wrong user input: kind error, caption "Error", one OK button.
    virtual void error(QWidget *parent, const QString &text);
    // Kind warning, caption "Warning", one OK button.
    virtual void warning(QWidget *parent, const QString &text);
    // A question with Да / Нет, Нет the default; true for Да.
    virtual bool question(QWidget *parent, const QString &text);
    // A one-line input box; the empty text on Cancel.
    virtual QString input(QWidget *parent, const QString &caption, const QString &prompt);
    // The general error report: kind critical, captioned with the application title.
    virtual void generalError(QWidget *parent, const QString &text);
    // What a task left undone: kind warning, captioned with the application title, the heading
    // over the text.
    virtual void summary(QWidget *parent, const QString &heading, const QString &text);
    // A dialog of the page (alert, confirm, prompt, leave-page), captioned with the page's host.
    // True for OK / Leave; a prompt's answer goes to *text (which holds its default).
    virtual bool pageDialog(QWidget *parent, const PageDialog &dialog, QString *text);
    // The files a file field of the page asks for; none when cancelled.
    virtual QStringList chooseFiles(QWidget *parent, bool multiple);
    // Where to save a file the page downloads; the empty text when cancelled.
    virtual QString saveFileName(QWidget *parent, const QString &suggestedName);
};

inline const QString kAppTitle = QStringLiteral("Tovik Resolvista");
