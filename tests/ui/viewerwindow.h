#pragma once
// The window over a fresh folder with a stand-in engine, and the steps the results viewer tests
// share: writing snapshot files, opening the tab, selecting, sizing the viewing area.
#include "core/jpegfile.h"
#include "testwindow.h"
#include "ui/image.h"
#include "ui/pagecontrol.h"
#include "ui/scrollbox.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QSplitter>

struct ViewerWindow : TestWindow<>
{
    ViewerWindow() : TestWindow({.show = true}) {}

    // Lets queued work run as it would between two user actions (the scroll bars, for one, show
    // or hide only then).
    static void settle() { QCoreApplication::processEvents(); }

    // What the user does by clicking the tab.
    void openResults()
    {
        form.PageControl1->SetActivePageIndex(1);
        form.PageControl1Change();
        settle();
    }
    // Selects the entry as a click would; false when the list does not show it.
    bool select(const QString &name)
    {
        const QList<QListWidgetItem *> found = form.PreviewList->findItems(name, Qt::MatchExactly);
        if (found.size() != 1)
            return false;
        form.PreviewList->setCurrentItem(found.first());
        settle();
        return true;
    }
    void setMode(int mode)
    {
        form.PreviewMode->setCurrentIndex(mode);
        form.PreviewModeChange();
        settle();
    }
    // Gives PreviewScroll this outer size the way a user would: the window, then the splitter.
    void setScrollSize(QSize size)
    {
        // Page insets 8 across and 47 down (tabs and status bar), the list panel 185 and the handle 8.
        form.resize(size.width() + 201, size.height() + 47);
        form.Splitter1->setSizes({185, size.width()});
        settle();
    }
    QStringList listed() const
    {
        QStringList names;
        for (int i = 0; i < form.PreviewList->count(); ++i)
            names << form.PreviewList->item(i)->text();
        return names;
    }
};

inline QImage solidImage(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

inline bool writeSnapshot(const QString &path, const QImage &image)
{
    QString error;
    if (rv::writeJpegFile(image, path, 100, &error))
        return true;
    qWarning("%s", qPrintable(error));
    return false;
}

inline bool writeBytes(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

inline bool isBlue(QColor c)
{
    return c.blue() > 180 && c.red() < 70 && c.green() < 70;
}

inline bool isWhite(QColor c)
{
    return c.red() > 240 && c.green() > 240 && c.blue() > 240;
}
