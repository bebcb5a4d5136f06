#pragma once
#include "engine/browserview.h"
#include "ui/dialogs.h"

#include <QStringList>
#include <functional>
#include <optional>

// Answers every box without a person and records what was shown.
class TestDialogs : public Dialogs
{
public:
    QStringList errors, warnings, questions, generalErrors, prompts;
    QStringList summaries;    // heading, a line break, text
    QStringList inputAnswers; // taken from the front; empty text (Cancel) when none is left
    bool questionAnswer = false;
    std::function<void()> onWarning; // runs while the warning is "open"

    // A dialog of the page as it was shown: over which window, and the text its input held.
    struct ShownPageDialog
    {
        QWidget *parent = nullptr;
        PageDialog dialog;
        QString offeredText;
    };
    // OK / Leave, with the text typed into a prompt (none: the offered text stays).
    struct PageDialogAnswer
    {
        bool accept = false;
        std::optional<QString> text = std::nullopt;
    };
    QList<ShownPageDialog> pageDialogs;
    QList<PageDialogAnswer> pageDialogAnswers; // taken from the front; Cancel when none is left
    std::function<void()> onPageDialog;        // runs while the page's box is "open"
    QList<bool> fileChoosers;                  // `multiple` of every file chooser shown
    QList<QStringList> fileAnswers;            // taken from the front; none (Cancel) when none is left
    QStringList saveQuestions;                 // the suggested name of every save box shown
    QStringList saveAnswers;                   // taken from the front; Cancel when none is left
    std::function<void()> onFileChooser;       // runs while the chooser is "open"

    void error(QWidget *, const QString &text) override { errors << text; }
    void warning(QWidget *, const QString &text) override
    {
        warnings << text;
        if (onWarning)
            onWarning();
    }
    bool question(QWidget *, const QString &text) override
    {
        questions << text;
        return questionAnswer;
    }
    QString input(QWidget *, const QString &caption, const QString &prompt) override
    {
        prompts << caption + QLatin1Char('|') + prompt;
        return inputAnswers.isEmpty() ? QString() : inputAnswers.takeFirst();
    }
    void generalError(QWidget *, const QString &text) override { generalErrors << text; }
    void summary(QWidget *, const QString &heading, const QString &text) override
    {
        summaries << heading + QLatin1Char('\n') + text;
    }
    bool pageDialog(QWidget *parent, const PageDialog &dialog, QString *text) override
    {
        pageDialogs << ShownPageDialog{parent, dialog, text ? *text : QString()};
        if (onPageDialog)
            onPageDialog();
        const PageDialogAnswer answer =
            pageDialogAnswers.isEmpty() ? PageDialogAnswer{} : pageDialogAnswers.takeFirst();
        if (text && answer.text)
            *text = *answer.text;
        return answer.accept;
    }
    QString saveFileName(QWidget *, const QString &suggestedName) override
    {
        saveQuestions << suggestedName;
        return saveAnswers.isEmpty() ? QString() : saveAnswers.takeFirst();
    }
    QStringList chooseFiles(QWidget *, bool multiple) override
    {
        fileChoosers << multiple;
        if (onFileChooser)
            onFileChooser();
        return fileAnswers.isEmpty() ? QStringList() : fileAnswers.takeFirst();
    }
};
