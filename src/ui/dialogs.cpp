/*
 * Shows the modal boxes of the window and of the loaded page, and turns each answer into a plain
 * value. The boxes run their own event loop, so a call returns only once the user has answered,
 * while timers and page events go on meanwhile. Fixed notices use the static QMessageBox calls;
 * boxes that need their own button texts or position are built on the stack. Cancelling comes back
 * as false or as an empty text or list.
 */
#include "ui/dialogs.h"

#include "engine/browserview.h"

#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QUrl>

void Dialogs::error(QWidget *parent, const QString &text)
{
    QMessageBox::critical(parent, QStringLiteral("Error"), text, QMessageBox::Ok);
}

void Dialogs::warning(QWidget *parent, const QString &text)
{
    QMessageBox::warning(parent, QStringLiteral("Warning"), text, QMessageBox::Ok);
}

bool Dialogs::question(QWidget *parent, const QString &text)
{
    QMessageBox box(QMessageBox::Question, kAppTitle, text, QMessageBox::NoButton, parent);
    QPushButton *yes = box.addButton(QStringLiteral("Да"), QMessageBox::YesRole);
    QPushButton *no = box.addButton(QStringLiteral("Нет"), QMessageBox::NoRole);
    // Enter and Escape both land on the refusal, so only a deliberate choice of the other button
    // gives true.
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
}

QString Dialogs::input(QWidget *parent, const QString &caption, const QString &prompt)
{
    QInputDialog dialog(parent);
    dialog.setWindowTitle(caption);
    dialog.setLabelText(prompt);
    dialog.setTextValue(QString());
    dialog.setOkButtonText(QStringLiteral("OK"));
    dialog.setCancelButtonText(QStringLiteral("Cancel"));
    // The line edit is a child that QInputDialog creates itself, so it has to be looked up to
    // limit its length.
    if (auto *edit = dialog.findChild<QLineEdit *>())
        edit->setMaxLength(255);
    // Centred on the screen, not on the window (a dialog is centred on its parent unless moved).
    const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        dialog.ensurePolished(); // the style's fonts and margins decide the final size
        dialog.adjustSize();
        // Needs the final size from adjustSize(): on a 1920 x 1040 area at 0,0 the centre is
        // 959,519; a 300 x 120 dialog has its own at 149,59, so it moves to 810,460.
        dialog.move(screen->availableGeometry().center() - dialog.rect().center());
    }
    // OK on a blank line also gives an empty text, so isEmpty() does not tell it from Cancel.
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return dialog.textValue();
}

void Dialogs::generalError(QWidget *parent, const QString &text)
{
    QMessageBox::critical(parent, kAppTitle, text, QMessageBox::Ok);
}

void Dialogs::summary(QWidget *parent, const QString &heading, const QString &text)
{
    QMessageBox box(QMessageBox::Warning, kAppTitle, heading, QMessageBox::Ok, parent);
    box.setInformativeText(text);
    box.exec();
}

bool Dialogs::pageDialog(QWidget *parent, const PageDialog &dialog, QString *text)
{
    // Addresses without a host, such as file: ones, get the caption without a name.
    const QString host = QUrl(dialog.url).host();
    const QString caption = host.isEmpty() ? QStringLiteral("Сообщение страницы")
                                           : QStringLiteral("Сообщение страницы %1").arg(host);
    if (dialog.type == QLatin1String("prompt")) {
        QInputDialog box(parent);
        box.setWindowTitle(caption);
        box.setLabelText(dialog.message);
        box.setTextValue(text ? *text : QString());
        box.setOkButtonText(QStringLiteral("OK"));
        box.setCancelButtonText(QStringLiteral("Отмена"));
        if (box.exec() != QDialog::Accepted)
            return false;
        // Written only on OK; after Cancel the caller's default stays in *text.
        if (text)
            *text = box.textValue();
        return true;
    }
    if (dialog.type == QLatin1String("alert")) {
        QMessageBox::information(parent, caption, dialog.message, QMessageBox::Ok);
        // An alert has nothing to refuse, so closing it in whatever way counts as true.
        return true;
    }
    // Any type other than prompt, alert and beforeunload ends up as an OK / Cancel question.
    QMessageBox box(QMessageBox::Question, caption, dialog.message, QMessageBox::NoButton, parent);
    QPushButton *yes = nullptr;
    QPushButton *no = nullptr;
    if (dialog.type == QLatin1String("beforeunload")) {
        // Replaces the page's message given to the constructor.
        box.setText(QStringLiteral("Покинуть страницу? Внесённые изменения могут не сохраниться."));
        yes = box.addButton(QStringLiteral("Покинуть"), QMessageBox::AcceptRole);
        no = box.addButton(QStringLiteral("Остаться"), QMessageBox::RejectRole);
    } else {
        yes = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        no = box.addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
    }
    // Unlike question(), Enter accepts here; Escape still refuses.
    box.setDefaultButton(yes);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
}

QStringList Dialogs::chooseFiles(QWidget *parent, bool multiple)
{
    const QString caption = QStringLiteral("Выбор файла");
    if (multiple)
        return QFileDialog::getOpenFileNames(parent, caption);
    const QString file = QFileDialog::getOpenFileName(parent, caption);
    // A cancelled dialog gives an empty name, which must become an empty list rather than a list
    // holding one empty name.
    return file.isEmpty() ? QStringList() : QStringList{file};
}

QString Dialogs::saveFileName(QWidget *parent, const QString &suggestedName)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Сохранение файла"),
                                        QDir(folder).filePath(suggestedName));
}
