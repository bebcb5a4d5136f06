#pragma once
#include "engine/browserhost.h"

#include <QPointer>
#include <QProcessEnvironment>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QTemporaryDir;

namespace rv {

class ChildProcess;

// WebKit for a run: WebKitGTK draws in helpers of ours (resolvista-webkit, one per page and device
// scale; see WebKitPage) on an X display of our own, a private Xvfb that only our helpers may
// use (a random cookie in our private folder, no TCP). The user's display is never used: its
// desktop settings (fonts, scale) would change the pictures. The folder also takes what WebKit
// would write to the user's home (caches, temporary files); it goes with the run.
class WebKitProcess : public BrowserHost
{
    Q_OBJECT
public:
    // helper: the path of resolvista-webkit; empty: RESOLVISTA_WEBKIT_HELPER, else beside the
    // program, else where the package installs it.
    explicit WebKitProcess(const QString &helper = QString(), QObject *parent = nullptr);
    ~WebKitProcess() override;

    static QString findHelper(const QString &wanted, QString *error);

    QString engine() const override { return QStringLiteral("webkit"); }
    bool start(QString *error) override;
    bool isRunning() const override;
    bool isReady() const override { return m_ready; }
    void stop() override;
    QString product() const override { return m_product; }

    // What a page's helper is started as, once the display is there.
    const QString &helperProgram() const { return m_program; }
    const QProcessEnvironment &helperEnvironment() const { return m_environment; }
    // The display's server and our private folder (0 and empty when not running).
    qint64 displayProcessId() const;
    QString folderPath() const;

signals:
    // The display is going (stop()): the views end their pages.
    void stopping();

protected:
    void ping(std::function<void(bool)> done) override;
    std::unique_ptr<BrowserView> makeView(const QString &userAgent) override;

private:
    void readDisplay();

    QString m_wanted;
    QString m_program;
    QString m_product;
    ChildProcess *m_display = nullptr;
    std::unique_ptr<QTemporaryDir> m_folder;
    QByteArray m_displayNumber; // its standard output: the number it took
    QProcessEnvironment m_environment;
    bool m_ready = false;
    bool m_stopping = false;
};

} // namespace rv
