#pragma once
#include "core/jpegfile.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class BrowserView;
class Dialogs;
class SnapshotProgress;
namespace rv {
struct SkippedSnapshot;
struct SnapshotResult;
} // namespace rv
class EngineSettings;
class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QScrollArea;
class QSplitter;
class QStatusBar;
class QToolButton;
class TImage;
class TPageControl;
class TScrollBox;
class TVariantComboBox;

// The one window. Handlers and private methods keep the names the rest of the team knows them by.
class TMainForm : public QWidget
{
    Q_OBJECT
public:
    using BrowserFactory = std::function<BrowserView *()>;

    // Every wait of a snapshot run for the engine ends after this long; the entry then gets no file.
    static constexpr int kSnapshotWaitMs = 8000;
    // A run in another engine first loads the page there; it waits this long at the most.
    static constexpr int kLoadWaitMs = 60000;

    // The engines besides Chromium that "Генерация превью" can also photograph in: whether each is
    // installed here (else why not), and a view of it for a run (never shown). Without them the
    // window offers Chromium alone.
    struct OtherEngines
    {
        std::function<bool(const QString &engine, QString *why)> installed;
        std::function<std::unique_ptr<BrowserView>(const QString &engine)> create;
    };

    // appDir: the folder of the executable (or of a test), ending in "/".
    TMainForm(const QString &appDir, EngineSettings *settings, Dialogs *dialogs,
              BrowserFactory browserFactory, QWidget *parent = nullptr);
    ~TMainForm() override;

    // Controls, by their layout names.
    TPageControl *PageControl1 = nullptr;
    QWidget *TabSheet1 = nullptr, *TabSheet2 = nullptr, *TabSheet3 = nullptr;
    QScrollArea *ScrollBox1 = nullptr;
    QPointer<BrowserView> WB;
    QWidget *Panel1 = nullptr, *Panel2 = nullptr;
    QLabel *Label1 = nullptr, *Label2 = nullptr, *Label3 = nullptr, *Label4 = nullptr,
           *BrowserVersion = nullptr;
    QComboBox *SizeCombo = nullptr, *AddressBox = nullptr, *PreviewMode = nullptr;
    QToolButton *BtnGo = nullptr, *BtnStop = nullptr;
    QPushButton *BtnPreviewGen = nullptr;
    QCheckBox *HeightBox = nullptr;
    QStatusBar *WBStatus = nullptr;
    QSplitter *Splitter1 = nullptr;
    TScrollBox *PreviewScroll = nullptr;
    TImage *PreviewImage = nullptr, *MonitorImage = nullptr, *ScreenImage = nullptr;
    QListWidget *PreviewList = nullptr;
    TVariantComboBox *EngineVer = nullptr;
    QLabel *Label5 = nullptr, *EnginesNote = nullptr;
    // The box of an engine of the table (core/engines.h) on «О программе»; null for a name that is
    // none.
    QCheckBox *EngineBox(const QString &engine) const;

    // Set before the window is shown.
    void SetOtherEngines(OtherEngines engines);

    QString StatusText() const;
    const QString &AppDir() const { return FAppDir; }
    const rv::JpegImage *Jpeg() const { return FJpeg.get(); }
    const QString &ShownFile() const { return FShownFile; }
    bool SnapshotRunning() const { return FSnapshotRunning; }
    // For a program told to end from outside: closes the window as the user's close does, so that
    // the lists are written. A snapshot run in progress is cancelled first, as its button does, and
    // the close comes once the run has ended. closed runs after the close, accepted or not.
    void CloseFromOutside(std::function<void()> closed);

    // Handlers.
    void FormCreate();
    void SizeComboChange();
    void WBStatusTextChange(const QString &text);
    void WBProgressChange(int progress, int progressMax);
    void BtnStopClick();
    void WBNavigateComplete2();
    void BtnGoClick();
    void BtnPreviewGenClick();
    void WBDocumentComplete();
    void HeightBoxClick();
    void PreviewListChange();
    void PageControl1Change();
    void FormResize();
    void EngineVerChange();
    void EngineBoxClick();
    void PreviewModeChange();

signals:
    // A height fit measured the page and set the height (tests wait on it).
    void HeightFitted(int height);
    // The user-agent label has been refreshed.
    void BrowserVersionRefreshed();

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildLayout();
    void setStatus(const QString &text);
    bool browserGone();
    // The selected entry's size, or nothing after the error box.
    bool ApplySelectedSize();
    // done runs in every case, once the height has been set or the fit has been given up.
    void FitHeightToDocument(std::function<void()> done = {});
    void LayoutMonitor();
    void refreshResults();
    void refreshUserAgent();
    void showStoredLevel();
    void loadSelectedPreview();
    void showMonitorMode();
    // Entry index photographed into its preview file. One that got no file says why in the
    // result's reason; a page that no longer answers says so too, so that the run stops.
    rv::SnapshotResult captureEntry(int index);
    // The engines besides Chromium ticked (and installed), in their order.
    QStringList tickedEngines() const;
    void showStoredEngines();
    // Every size entry in another engine, after Chromium's: the page the control shows, loaded in a
    // view of that engine. Entries without a file go in skipped; step counts the progress box's steps.
    void captureInEngine(const QString &engine, const QString &address, SnapshotProgress &progress, int *step,
                         int total, QList<rv::SkippedSnapshot> *skipped);

    QString FAppDir;
    EngineSettings *FSettings;
    Dialogs *FDialogs;
    QLabel *FStatusLabel = nullptr;
    std::unique_ptr<rv::JpegImage> FJpeg;
    QString FShownFile;
    QDateTime FShownFileTime;
    qint64 FShownFileSize = -1;
    quint64 FJpegSerial = 0;   // counts loads into FJpeg
    quint64 FScreenSerial = 0; // the load whose strip ScreenImage shows
    quint64 FSizingSerial = 0; // a height result measured under an older value is stale
    quint64 FUserAgentSerial = 0;
    bool FSnapshotRunning = false;
    std::function<void()> FAfterRun; // what waits for the snapshot run to end
    bool FClosing = false;
    OtherEngines FOtherEngines;
    QList<std::pair<QString, QCheckBox *>> FEngineBoxes; // an engine's name and its box, in the table's order
};
