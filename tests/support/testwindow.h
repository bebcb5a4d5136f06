#pragma once
// The main window as the tests build it: a program folder (a fresh temporary one unless the test
// prepared its own), dialogs that answer without a person, engine settings in a file of their own,
// and the browser control made by the window's factory: the stand-in by default, the real engine in
// the engine tests.
#include "core/listfile.h"
#include "engine/enginesettings.h"
#include "fakebrowser.h"
#include "testdialogs.h"
#include "testfiles.h"
#include "ui/mainform.h"

#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <optional>

// The texts of a combo box's entries, the last `leaveOut` left out.
inline QStringList comboItems(const QComboBox *box, int leaveOut = 0)
{
    QStringList out;
    out.reserve(box->count());
    for (int i = 0; i + leaveOut < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

// Every member has an initializer, so that a setup names only what it changes (without a warning).
struct WindowSetup
{
    // Written as ssizes.txt into the program folder before the window starts.
    std::optional<QStringList> sizes = std::nullopt;
    // The program folder; empty: the fixture's temporary folder.
    QString appDir = {};
    // The engine settings file; empty: engine.ini in the fixture's temporary folder (which is
    // outside a program folder given in appDir).
    QString ini = {};
    bool show = false;
};

template <typename Browser = FakeBrowser, typename Boxes = TestDialogs> class TestWindow
{
public:
    explicit TestWindow(const WindowSetup &setup = {})
        : appDir(setup.appDir.isEmpty() ? tmp.path() : setup.appDir),
          m_prepared(tmp.isValid() && writeSizes(setup.sizes)),
          settings(QStringLiteral("resolvista"),
                   setup.ini.isEmpty() ? tmp.filePath(QStringLiteral("engine.ini")) : setup.ini),
          form(appDir + QLatin1Char('/'), &settings, &dialogs, [this] {
              browser = new Browser;
              return browser;
          })
    {
        if (setup.show)
            form.show();
    }
    TestWindow(const TestWindow &) = delete;
    TestWindow &operator=(const TestWindow &) = delete;

    // The temporary folder was made and the size list, when asked for, written.
    bool ready() const { return m_prepared; }

    QString path(const QString &name) const { return QDir(appDir).filePath(name); }
    QString previews() const { return path(QStringLiteral("previews")); }
    QString preview(const QString &name) const { return previews() + QLatin1Char('/') + name; }
    // Every JPEG anywhere in the program folder, relative to it, sorted.
    QStringList jpegsAnywhere() const
    {
        QStringList files;
        QDirIterator it(appDir, {QStringLiteral("*.jpg")}, QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            files << QDir(appDir).relativeFilePath(it.next());
        files.sort();
        return files;
    }

    // As the user picking entry i from the size list.
    void pick(int i)
    {
        form.SizeCombo->setCurrentIndex(i);
        emit form.SizeCombo->activated(i);
    }
    // "Другой..." with this answer typed into the input box.
    void pickCustom(const QString &answer)
    {
        dialogs.inputAnswers << answer;
        pick(form.SizeCombo->count() - 1);
    }
    QStringList entries() const { return comboItems(form.SizeCombo); }
    QSize wb() const { return QSize(browser->Width(), browser->Height()); }

    // Shows the window and waits for its start page (a real engine loads it once the event loop
    // runs).
    bool showAndWaitForStartPage(int timeoutMs = kPageWaitMs)
    {
        QSignalSpy complete(form.WB.data(), &BrowserView::DocumentComplete);
        form.show();
        return complete.wait(timeoutMs);
    }
    // Types the address, presses the go button and waits for the document.
    bool go(const QString &address, int timeoutMs = kPageWaitMs)
    {
        QSignalSpy complete(form.WB.data(), &BrowserView::DocumentComplete);
        form.AddressBox->setEditText(address);
        form.BtnGo->click();
        return complete.wait(timeoutMs);
    }

    static constexpr int kPageWaitMs = 30000;

    QTemporaryDir tmp;
    const QString appDir;

private:
    bool writeSizes(const std::optional<QStringList> &sizes) const
    {
        if (!sizes)
            return true;
        return putFile(path(QStringLiteral("ssizes.txt")), rv::formatListFile(*sizes));
    }
    const bool m_prepared;

public:
    Boxes dialogs;
    EngineSettings settings;
    Browser *browser = nullptr;
    TMainForm form;
};
