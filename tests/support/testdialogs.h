#pragma once
#include "ui/dialogs.h"

#include <QStringList>

// Answers every box without a person and records what was shown.
class TestDialogs : public Dialogs
{
public:
    QStringList errors, warnings, questions, generalErrors, prompts;
    QStringList inputAnswers; // taken from the front; empty text (Cancel) when none is left
    bool questionAnswer = false;
    std::function<void()> onWarning; // runs while the warning is "open"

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
};
