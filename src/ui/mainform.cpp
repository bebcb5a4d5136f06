/*
 * Builds the main window and drives it: an address row over a browser control, a viewer for
 * snapshot files, and a page of engine settings. The constructor lays out the widgets, connects
 * the browser's signals and then loads the stored lists. Sizing, navigation and snapshots all work
 * on the one control WB, which becomes null once the emulation level is changed, so handlers check
 * it first. FSnapshotRunning keeps most commands out while a snapshot run waits in nested event
 * handling, and serial numbers let late answers from the page be recognised as stale. The viewer's
 * layouts all pass through PreviewModeChange, which does nothing until FJpeg exists.
 */
#include "ui/mainform.h"

#include "core/coretexts.h"
#include "core/csslength.h"
#include "core/emulationlevels.h"
#include "core/engines.h"
#include "core/heightfit.h"
#include "core/listfile.h"
#include "core/monitorview.h"
#include "core/previewname.h"
#include "core/progresstext.h"
#include "core/sizeentry.h"
#include "core/viewlayout.h"
#include "engine/browserview.h"
#include "engine/enginesettings.h"
#include "engine/enginetexts.h"
#include "engine/snapshot.h"
#include "engine/snapshotrun.h"
#include "ui/anchorkeeper.h"
#include "ui/dialogs.h"
#include "ui/image.h"
#include "ui/pagecontrol.h"
#include "ui/scrollbox.h"
#include "ui/shorttextdelegate.h"
#include "ui/sizecombobox.h"
#include "ui/snapshotprogress.h"
#include "ui/variantcombobox.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStatusBar>
#include <QStringListModel>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kRestartNeeded = QStringLiteral("Для применения настроек необходимо перезапустить приложение.");
const QString kSizesFile = QStringLiteral("ssizes.txt");
const QString kHistoryFile = QStringLiteral("history.txt");

// Registers the picture at 24 and at 48 pixels, so that a screen with two device pixels to the
// logical one gets the finer picture instead of an enlarged small one.
QIcon glyph(const QString &name)
{
    QIcon icon;
    icon.addFile(QStringLiteral(":/%1.png").arg(name), QSize(24, 24));
    icon.addFile(QStringLiteral(":/%1@2x.png").arg(name), QSize(48, 48));
    return icon;
}

// For labels placed by hand: no layout manages them, so the label has to take the size of its text
// here. The size is measured once; a later setText needs its own adjustSize, as refreshUserAgent
// does.
QLabel *autoLabel(const QString &text, QWidget *parent, QPoint at)
{
    auto *label = new QLabel(text, parent);
    label->move(at);
    label->adjustSize();
    return label;
}

// A plain string model (an item of the default one takes about half a kilobyte), and a drop-down
// list with rows of one height, so that opening it does not measure every entry.
void holdPlainList(QComboBox *box)
{
    // Must come before the box is filled, since entries added earlier would stay in the model
    // replaced here.
    box->setModel(new QStringListModel(box));
    box->setItemDelegate(new ShortTextDelegate(box));
    if (auto *view = qobject_cast<QListView *>(box->view()))
        view->setUniformItemSizes(true);
}

// Works only on a box prepared by holdPlainList: the cast is unchecked and relies on the string
// list model set there. Replacing the list resets the model, and with it the current entry, so the
// callers choose the selection again afterwards.
void setPlainList(QComboBox *box, const QStringList &entries)
{
    static_cast<QStringListModel *>(box->model())->setStringList(entries);
}

} // namespace

TMainForm::TMainForm(const QString &appDir, EngineSettings *settings, Dialogs *dialogs,
                     BrowserFactory browserFactory, QWidget *parent)
    : QWidget(parent), FAppDir(appDir), FSettings(settings), FDialogs(dialogs)
{
    // Later paths are made by plain concatenation: "/opt/app" becomes "/opt/app/", and the size
    // list is then "/opt/app/ssizes.txt".
    if (!FAppDir.endsWith(QLatin1Char('/')))
        FAppDir += QLatin1Char('/');
    // The order matters: the layout creates ScrollBox1, which takes the browser control, and the
    // signals are connected before FormCreate starts the first navigation, so that its progress
    // reaches the status line.
    buildLayout();
    WB = browserFactory();
    WB->SetWidth(1024);
    WB->SetHeight(768);
    ScrollBox1->setWidget(WB);
    connect(WB, &BrowserView::StatusTextChange, this, &TMainForm::WBStatusTextChange);
    connect(WB, &BrowserView::ProgressChange, this, &TMainForm::WBProgressChange);
    connect(WB, &BrowserView::NavigateComplete2, this, &TMainForm::WBNavigateComplete2);
    connect(WB, &BrowserView::DocumentComplete, this, &TMainForm::WBDocumentComplete);
    // The page's own boxes are the window's modal boxes.
    connect(WB, &BrowserView::PageDialogOpening, this, [this](const PageDialog &dialog) {
        QString text = dialog.defaultPrompt;
        const bool accept = FDialogs->pageDialog(this, dialog, &text);
        // The modal box above ran its own event loop, in which the control may have gone; it is
        // looked up again rather than assumed. The two handlers below do the same.
        if (WB)
            WB->AnswerDialog(accept, text);
    });
    connect(WB, &BrowserView::FileChooserOpened, this, [this](bool multiple) {
        const QStringList files = FDialogs->chooseFiles(this, multiple);
        // Passed on even when the list is empty, which is what a cancelled box gives: the page is
        // waiting for an answer either way.
        if (WB)
            WB->ChooseFiles(files);
    });
    // A file the page downloads is saved only where the user says, as a browser asks.
    connect(WB, &BrowserView::DownloadRequested, this, [this](const QString &suggestedName) {
        const QString path = FDialogs->saveFileName(this, suggestedName);
        // An empty path, the result of cancelling, is handed over as well, so that the pending
        // download is not left without a decision.
        if (WB)
            WB->SaveDownload(path);
    });
    FormCreate();
}

// Defined here and not inline, because destroying FJpeg needs rv::JpegImage to be a complete type.
TMainForm::~TMainForm() = default;

// Q_INIT_RESOURCE must not be used inside a namespace, so this function stands outside the unnamed
// one above.
static void initResources()
{
    // The pictures live in a static library: register them before the first use.
    Q_INIT_RESOURCE(resources);
}

// Creates all widgets at their designed places. It runs once, before WB and FJpeg exist, so
// nothing connected here may rely on them without a check.
void TMainForm::buildLayout()
{
    initResources();
    setWindowTitle(kAppTitle);
    setWindowIcon(QIcon(QStringLiteral(":/icon-256.png")));
    // The designed metrics hold texts of about 11 pixels; Liberation Sans has the widths of the
    // designed face's usual stand-in, so every caption fits its control.
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(11);
    // Set before the children are made: they inherit it, and autoLabel and sizeHint measure their
    // texts with it. A font set after them would leave labels at sizes measured for another one.
    setFont(font);
    setAutoFillBackground(true);

    PageControl1 = new TPageControl(this);
    TabSheet1 = PageControl1->AddPage(QStringLiteral("Предпросмотр"));
    TabSheet2 = PageControl1->AddPage(QStringLiteral("Результаты"));
    TabSheet3 = PageControl1->AddPage(QStringLiteral("О программе"));
    PageControl1->SetActivePageIndex(0);
    connect(PageControl1, &TPageControl::Change, this, &TMainForm::PageControl1Change);

    // --- "Предпросмотр": the address row over the browser control.
    auto *sheet1 = new QVBoxLayout(TabSheet1);
    sheet1->setContentsMargins(0, 0, 0, 0);
    sheet1->setSpacing(0);
    Panel1 = new QWidget(TabSheet1);
    Panel1->setFixedHeight(41);
    sheet1->addWidget(Panel1);
    ScrollBox1 = new QScrollArea(TabSheet1);
    ScrollBox1->setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    // The browser control keeps the size given to it and the area scrolls. With a resizable widget
    // the area would stretch the control to the window, and the chosen page size would be lost.
    ScrollBox1->setWidgetResizable(false);
    sheet1->addWidget(ScrollBox1, 1);

    // The rectangles below are meant for a row 1045 pixels wide. The go button ends at 488 + 41 =
    // 529, so it stays 516 from the right edge: in a row of 1200 it moves to 643, while the
    // address box, held on both sides, grows from 433 to 588.
    auto *anchors1 = new AnchorKeeper(Panel1, 1045);
    Label1 = autoLabel(QStringLiteral("Адрес:"), Panel1, QPoint(8, 11));
    AddressBox = new QComboBox(Panel1);
    holdPlainList(AddressBox);
    AddressBox->setEditable(true);
    AddressBox->setInsertPolicy(QComboBox::NoInsert); // only the go button adds to the history
    // No completion: it would turn a typed address into a history entry (inline completion, and
    // Enter or focus loss selecting an entry that differs only in letter case).
    AddressBox->setCompleter(nullptr);
    AddressBox->setEditText(QStringLiteral("http://"));
    anchors1->add(AddressBox, QRect(48, 8, 433, 21), true, true);
    BtnGo = new QToolButton(Panel1);
    BtnGo->setAutoRaise(true);
    BtnGo->setIcon(glyph(QStringLiteral("btngo")));
    BtnGo->setIconSize(QSize(24, 24));
    // A click leaves the keyboard focus where it was, so the user can go on typing in the address
    // box.
    BtnGo->setFocusPolicy(Qt::NoFocus);
    anchors1->add(BtnGo, QRect(488, 0, 41, 41), false, true);
    BtnStop = new QToolButton(Panel1);
    BtnStop->setAutoRaise(true);
    BtnStop->setIcon(glyph(QStringLiteral("btnstop")));
    BtnStop->setIconSize(QSize(24, 24));
    BtnStop->setFocusPolicy(Qt::NoFocus);
    anchors1->add(BtnStop, QRect(529, 0, 41, 41), false, true);
    Label2 = new QLabel(QStringLiteral("Размер окна:"), Panel1);
    anchors1->add(Label2, QRect(576, 11, qMax(69, Label2->sizeHint().width()), 13), false, true);
    SizeCombo = new SizeComboBox(Panel1);
    holdPlainList(SizeCombo);
    SizeCombo->addItems(rv::layoutSizeEntries());
    // This entry asks for a custom size and has to stay the last one. SizeComboChange recognises
    // it by its position, closeEvent leaves it out of the file, and the snapshot run counts one
    // entry less than the list holds.
    SizeCombo->addItem(rv::kCustomSizeEntry);
    SizeCombo->setCurrentIndex(0);
    anchors1->add(SizeCombo, QRect(648, 8, 145, 21), false, true);
    BtnPreviewGen = new QPushButton(QStringLiteral("Генерация превью"), Panel1);
    anchors1->add(BtnPreviewGen, QRect(800, 6, 113, 25), false, true);
    HeightBox = new QCheckBox(QStringLiteral("Резиновая высота"), Panel1);
    anchors1->add(HeightBox, QRect(920, 9, 121, 17), false, true);
    // Tab order of the row: size list, preview button, check box, address box.
    setTabOrder(SizeCombo, BtnPreviewGen);
    setTabOrder(BtnPreviewGen, HeightBox);
    setTabOrder(HeightBox, AddressBox);

    connect(BtnGo, &QToolButton::clicked, this, &TMainForm::BtnGoClick);
    connect(BtnStop, &QToolButton::clicked, this, &TMainForm::BtnStopClick);
    // activated comes only from a choice by the user, not from setCurrentIndex. The snapshot run
    // depends on this when it steps through the entries, as a change of index must not start
    // another sizing.
    connect(SizeCombo, &QComboBox::activated, this, &TMainForm::SizeComboChange);
    connect(BtnPreviewGen, &QPushButton::clicked, this, &TMainForm::BtnPreviewGenClick);
    connect(HeightBox, &QCheckBox::clicked, this, &TMainForm::HeightBoxClick);

    // --- "Результаты": file list and display mode beside the viewing area.
    auto *sheet2 = new QVBoxLayout(TabSheet2);
    sheet2->setContentsMargins(0, 0, 0, 0);
    Splitter1 = new QSplitter(Qt::Horizontal, TabSheet2);
    Splitter1->setHandleWidth(8);
    Splitter1->setOpaqueResize(false); // a line follows the drag until release
    sheet2->addWidget(Splitter1);
    Panel2 = new QWidget;
    Panel2->setMinimumWidth(30);
    auto *panel2 = new QVBoxLayout(Panel2);
    panel2->setContentsMargins(0, 0, 0, 0);
    panel2->setSpacing(3);
    PreviewMode = new QComboBox(Panel2);
    // The order is fixed by PreviewModeChange, which switches on the index: 1 fits the width, 2
    // fits the window, 3 is the monitor, and anything else shows the original size.
    PreviewMode->addItems({QStringLiteral("Исходный размер"), QStringLiteral("По ширине окна"),
                           QStringLiteral("Вписать в окно"), QStringLiteral("\"На мониторе\"")});
    PreviewMode->setFixedHeight(21);
    panel2->addWidget(PreviewMode);
    PreviewList = new QListWidget(Panel2);
    PreviewList->setSelectionMode(QAbstractItemView::SingleSelection);
    panel2->addWidget(PreviewList, 1);
    PreviewScroll = new TScrollBox;
    QPalette white = PreviewScroll->palette();
    white.setColor(QPalette::Window, Qt::white);
    PreviewScroll->viewport()->setPalette(white);
    PreviewScroll->Canvas()->setPalette(white);
    PreviewScroll->Canvas()->setAutoFillBackground(true);
    Splitter1->addWidget(Panel2);
    Splitter1->addWidget(PreviewScroll);
    // When the window grows, the extra width goes to the viewing area and the file list keeps its
    // own.
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setCollapsible(1, false);
    // The two widths and the handle fill the designed row: 185 + 852 + 8 = 1045.
    Splitter1->setSizes({185, 852});
    // Bottom to top: the screen bitmap, the monitor picture over it, the snapshot view.
    ScreenImage = new TImage(PreviewScroll->Canvas());
    ScreenImage->setGeometry(288, 224, 105, 105);
    MonitorImage = new TImage(PreviewScroll->Canvas());
    MonitorImage->setGeometry(0, 0, 848, 502);
    MonitorImage->SetProportional(true);
    MonitorImage->SetStretch(true);
    MonitorImage->SetSmooth(true);
    PreviewScroll->SetClientFill(MonitorImage);
    PreviewImage = new TImage(PreviewScroll->Canvas());
    PreviewImage->setGeometry(0, 0, 105, 105);
    PreviewImage->SetAutoSize(true);

    connect(PreviewMode, &QComboBox::activated, this, &TMainForm::PreviewModeChange);
    // Also reacts to changes made by code, unlike activated above, which is why refreshResults
    // blocks the signal while it refills the list.
    connect(PreviewList, &QListWidget::currentRowChanged, this, &TMainForm::PreviewListChange);
    connect(PreviewScroll, &TScrollBox::Resized, this, [this] {
        // A drag of the splitter lays the display out again, like a resize of the window.
        if (!FClosing)
            PreviewModeChange();
    });

    // --- "О программе".
    Label3 = autoLabel(QStringLiteral("Программа предназначена для тестирования отображения страниц\n"
                                      "при разных разрешениях экрана.\n"
                                      "\n"
                                      "Выберите размер окна, откройте страницу и нажмите\n"
                                      "«Генерация превью»: снимки появятся на вкладке «Результаты».\n"
                                      "Tovik Resolvista 1.0"),
                       TabSheet3, QPoint(8, 8));
    Label4 = autoLabel(QStringLiteral("Эмуляция браузера:"), TabSheet3, QPoint(8, 104));
    EngineVer = new TVariantComboBox(TabSheet3);
    QStringList captions;
    QStringList values;
    // Captions and values are parallel lists: both grow by one in each pass, so an index in the
    // box finds its value. A level of 0 gets an empty value, because it has no number to store.
    for (const rv::EmulationLevel &level : rv::emulationLevels()) {
        captions << level.caption;
        values << (level.value ? QString::number(level.value) : QString());
    }
    EngineVer->addItems(captions);
    EngineVer->SetValues(values);
    EngineVer->setCurrentIndex(0);
    EngineVer->setGeometry(120, 101, 145, 21);
    BrowserVersion = autoLabel(QStringLiteral("BrowserVersion"), TabSheet3, QPoint(8, 128));
    BrowserVersion->setTextInteractionFlags(Qt::TextSelectableByMouse);
    connect(EngineVer, &QComboBox::activated, this, &TMainForm::EngineVerChange);
    // The engines "Генерация превью" photographs in: the primary one always, the others when
    // installed; a box an engine of the table.
    Label5 = autoLabel(QStringLiteral("Снимки «Генерации превью» в движках:"), TabSheet3, QPoint(8, 164));
    QStringList others;
    int y = 184;
    for (const rv::EngineInfo &engine : rv::engineTable()) {
        auto *box =
            new QCheckBox(engine.suffix.isEmpty()
                              ? engine.title
                              : QStringLiteral("%1 (файлы РАЗМЕР%2.jpg)").arg(engine.title, engine.suffix),
                          TabSheet3);
        // The primary engine's box only informs: ticked and disabled, it cannot be switched off.
        // tickedEngines leaves it out, as the run takes that engine's snapshots through WB in any
        // case.
        if (engine.primary) {
            box->setChecked(true);
            box->setEnabled(false);
        } else {
            others << engine.title;
        }
        box->move(8, y);
        box->adjustSize();
        y += 22;
        // clicked, not toggled: showStoredEngines sets the ticks by code, and that must not write
        // the settings back.
        connect(box, &QCheckBox::clicked, this, &TMainForm::EngineBoxClick);
        // The engine's internal name is kept beside its box; the settings and the lookups use the
        // name, while the box shows the title.
        FEngineBoxes.append({engine.name, box});
    }
    // Follows the last box, since y has moved 22 down for each row: after three rows it is 184 +
    // 66 = 250 and the note stands at 254.
    EnginesNote = autoLabel(QStringLiteral("Страница на вкладке «Предпросмотр» показывается в %1;\n"
                                           "в %2 она загружается и снимается при генерации превью.")
                                .arg(rv::primaryEngine().title, rv::texts::andList(others)),
                            TabSheet3, QPoint(8, y + 4));

    // --- status bar: one text across; the system font.
    WBStatus = new QStatusBar(this);
    WBStatus->setFont(QFont());
    WBStatus->setSizeGripEnabled(true);
    FStatusLabel = new QLabel(WBStatus);
    WBStatus->addWidget(FStatusLabel, 1);

    // The children get their places explicitly, because a hidden widget receives its resize event
    // only when it is shown. The heights add up to the window's: 534 + 19 = 553.
    move(192, 114);
    resize(1053, 553);
    PageControl1->setGeometry(0, 0, 1053, 534);
    WBStatus->setGeometry(0, 534, 1053, 19);
}

// The status bar keeps its 19 pixels at the bottom and the pages take the rest. A window lower
// than that gives the pages height 0 instead of a negative one. The children are placed before
// FormResize, which lays out the viewer by their new sizes.
void TMainForm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    PageControl1->setGeometry(0, 0, width(), qMax(0, height() - 19));
    WBStatus->setGeometry(0, qMax(0, height() - 19), width(), 19);
    FormResize();
}

QString TMainForm::StatusText() const
{
    return FStatusLabel->text();
}

void TMainForm::setStatus(const QString &text)
{
    FStatusLabel->setText(text);
}

// A check with a side effect: when the control is gone it also puts the restart message in the
// status line. Call it only where the user has just asked for something that needs the browser.
bool TMainForm::browserGone()
{
    if (WB)
        return false;
    setStatus(kRestartNeeded);
    return true;
}

// ---------------------------------------------------------------- start-up and shutdown

void TMainForm::FormCreate()
{
    // A missing list file is no error: the built-in sizes or the empty history stay. Only a file
    // that is there and cannot be read is reported, and start-up goes on after that too.
    const QString sizesPath = FAppDir + kSizesFile;
    if (QFileInfo(sizesPath).isFile()) {
        QStringList sizes;
        QString error;
        if (rv::readListFile(sizesPath, &sizes, &error)) {
            // The file holds sizes only, as closeEvent writes it, so the entry for a custom size
            // is put back at the end.
            sizes << rv::kCustomSizeEntry;
            setPlainList(SizeCombo, sizes);
            SizeCombo->setCurrentIndex(0);
        } else {
            FDialogs->generalError(this, error);
        }
    }
    const QString historyPath = FAppDir + kHistoryFile;
    if (QFileInfo(historyPath).isFile()) {
        QStringList history;
        QString error;
        if (rv::readListFile(historyPath, &history, &error)) {
            // Replacing the list disturbs the edit field. The text is saved first and restored
            // after the index is cleared, so that the field shows what it did before and no
            // history entry counts as selected.
            const QString shown = AddressBox->currentText();
            setPlainList(AddressBox, history);
            AddressBox->setCurrentIndex(-1);
            AddressBox->setEditText(shown);
        } else {
            FDialogs->generalError(this, error);
        }
    }
    const QString previews = rv::previewsDir(FAppDir);
    if (!QFileInfo(previews).exists())
        QDir().mkpath(previews); // a failure shows later as a missing folder

    // LayoutMonitor reads the size of this picture, so it has to be set first.
    MonitorImage->SetPicture(QImage(QStringLiteral(":/MONITORIMAGE")));
    // From here on PreviewModeChange and FormResize do their work; before, they return at once
    // because there is no holder to show from.
    FJpeg = std::make_unique<rv::JpegImage>();
    LayoutMonitor();

    showStoredLevel();

    QString error;
    // Gives the control a page from the start. A failure is reported, but the window still opens.
    if (!WB->Navigate(QStringLiteral("about:blank"), &error))
        FDialogs->generalError(this, error);
}

// Saves both lists and then lets the window close. It can refuse in two cases: during a snapshot
// run, and when saving failed and the user chose not to close without it.
void TMainForm::closeEvent(QCloseEvent *event)
{
    if (FSnapshotRunning) {
        event->ignore(); // the run ends soon; the lists are written by a later close
        return;
    }
    QStringList sizes;
    // Stops one short of the end to leave out the custom size entry: of 6 entries the first 5 are
    // written. The form i + 1 < count also copes with an empty list.
    for (int i = 0; i + 1 < SizeCombo->count(); ++i)
        sizes << SizeCombo->itemText(i);
    QStringList history;
    for (int i = 0; i < AddressBox->count(); ++i)
        history << AddressBox->itemText(i);

    QString error;
    // The history is written only after the sizes succeeded, so error holds the message of the
    // first failure and is not overwritten by a second attempt.
    const bool written = rv::writeListFile(FAppDir + kSizesFile, sizes, &error) &&
                         rv::writeListFile(FAppDir + kHistoryFile, history, &error);
    if (!written) {
        FDialogs->generalError(this, error);
        // A folder that stays unwritable must not trap the user in the program.
        if (!FDialogs->question(this, QStringLiteral("Закрыть программу без сохранения списков?"))) {
            event->ignore();
            return;
        }
    }
    // Set before the holder is released: resize events can still arrive while the window goes
    // down, and they must not start a layout.
    FClosing = true;
    FJpeg.reset();
    event->accept();
}

void TMainForm::FormResize()
{
    if (!FClosing && FJpeg)
        PreviewModeChange();
}

// ---------------------------------------------------------------- navigation and status line

void TMainForm::BtnGoClick()
{
    if (FSnapshotRunning)
        return;
    const QString text = AddressBox->currentText();
    // MatchFixedString ignores letter case, so an address that differs from an entry only in case
    // is not added again. A new one goes to the top; clearing the index and setting the text again
    // keeps the field exactly as typed.
    if (AddressBox->findText(text, Qt::MatchFixedString) < 0) {
        AddressBox->insertItem(0, text);
        AddressBox->setCurrentIndex(-1);
        AddressBox->setEditText(text);
    }
    // Checked only after the history was updated: an address entered when the browser is gone is
    // still remembered for the next start.
    if (browserGone())
        return;
    QString error;
    if (!WB->Navigate(text, &error))
        FDialogs->generalError(this, error);
}

void TMainForm::BtnStopClick()
{
    // The run is tested first, so during a run a click changes neither the page nor the status
    // line.
    if (FSnapshotRunning || browserGone())
        return;
    WB->Stop();
}

void TMainForm::WBStatusTextChange(const QString &text)
{
    setStatus(text);
}

void TMainForm::WBProgressChange(int progress, int progressMax)
{
    // Some progress values yield no text; the line then keeps what it showed instead of being
    // blanked.
    if (const auto text = rv::progressText(progress, progressMax))
        setStatus(*text);
}

void TMainForm::WBNavigateComplete2()
{
    setStatus(QString());
}

// ---------------------------------------------------------------- sizing

void TMainForm::SizeComboChange()
{
    // Handles the user's choice in the size list. An entry is parsed as it stands, while the last
    // one asks for a size and adds it to the list; both then go through the same checks before the
    // control is resized.
    if (FSnapshotRunning)
        return;
    const int i = SizeCombo->currentIndex();
    const int n = SizeCombo->count();
    rv::ParsedSize size;
    if (i == n - 1) {
        const QString text =
            FDialogs->input(this, QStringLiteral("Новое разрешение"),
                            QStringLiteral("Введите разрешение в формате ШИРИНАхВЫСОТА (1024x768)"));
        if (text.isEmpty())
            return;
        size = rv::parseCustomSize(text);
    } else {
        size = rv::parseSizeEntry(SizeCombo->currentText());
    }
    if (!size.ok()) {
        FDialogs->error(this, rv::sizeErrorMessage(size.error));
        return;
    }
    // The normalised spelling is what gets compared and stored, so the same size typed in another
    // form does not make a second entry.
    const QString entry = rv::normalisedSizeEntry(size.width, size.height, size.scale);
    if (SizeCombo->findText(entry, Qt::MatchFixedString) < 0) {
        // The new entry goes in front of the last one and is selected there. With 5 entries the
        // prompt is at 4; after the insertion there are 6, the new size is at 4 = 6 - 2 and the
        // prompt at 5.
        SizeCombo->insertItem(SizeCombo->count() - 1, entry);
        SizeCombo->setCurrentIndex(SizeCombo->count() - 2);
    }
    if (browserGone())
        return;
    // Makes any measurement still under way stale, so that its answer cannot set the height of the
    // previous size over this one.
    ++FSizingSerial;
    WB->SetDeviceScale(size.scale);
    WB->SetWidth(size.width);
    if (HeightBox->isChecked()) {
        // The page is laid out for the entry's screen and shown whole at its own height.
        WB->SetScreenHeight(size.height);
        FitHeightToDocument();
    } else {
        WB->SetHeight(size.height);
    }
}

// Gives the control the plain size of the current entry, whatever the height box says; callers
// that want the page's own height call FitHeightToDocument afterwards. False means that nothing
// was changed, because the entry does not parse or the browser is gone.
bool TMainForm::ApplySelectedSize()
{
    const rv::ParsedSize size = rv::parseSizeEntry(SizeCombo->currentText());
    if (!size.ok()) {
        FDialogs->error(this, rv::sizeErrorMessage(size.error));
        return false;
    }
    if (browserGone())
        return false;
    ++FSizingSerial;
    WB->SetDeviceScale(size.scale);
    WB->SetWidth(size.width);
    WB->SetHeight(size.height);
    return true;
}

// Asks the page for its metrics and sets the height when the answer comes, usually after this
// method has returned. done means that the attempt is over, not that a height was set: it also
// runs when there is nothing to fit or the answer is stale. It is not called if the window was
// destroyed meanwhile.
void TMainForm::FitHeightToDocument(std::function<void()> done)
{
    auto finish = [done] {
        if (done)
            done();
    };
    if (!HeightBox->isChecked() || !WB || !WB->DocumentLoaded()) {
        finish();
        return;
    }
    // The page answers later: drop an answer that belongs to an older sizing, an older page or
    // an unchecked box, so that a late result never undoes what the user did since.
    const quint64 serial = ++FSizingSerial;
    const quint64 generation = WB->LoadGeneration();
    const int width = WB->Width();
    // The answer can come after the window has been destroyed, so the lambda holds a guarded
    // pointer and not this.
    QPointer<TMainForm> self(this);
    WB->MeasurePage([self, serial, generation, width, finish](std::optional<rv::PageMetrics> metrics) {
        if (!self)
            return;
        // Read again from the window, because the control that was asked may have been deleted
        // since.
        BrowserView *wb = self->WB;
        // If the request took serial 7 and the user then picked another size, FSizingSerial is 8
        // and the answer is dropped. The generation catches a new page at the same size, and the
        // width a control resized by another route.
        if (wb && metrics && serial == self->FSizingSerial && generation == wb->LoadGeneration() &&
            self->HeightBox->isChecked() && wb->Width() == width) {
            if (const auto height = rv::fittedHeight(*metrics)) {
                wb->SetWholePageHeight(*height);
                emit self->HeightFitted(*height);
            }
        }
        finish();
    });
}

void TMainForm::HeightBoxClick()
{
    // A click during a run is not applied at once; the run reads the box itself, for each entry
    // and again when it restores the size.
    if (FSnapshotRunning)
        return;
    // Ticking the box fits the page already shown; clearing it returns to the height of the
    // selected entry.
    if (HeightBox->isChecked()) {
        if (!browserGone())
            FitHeightToDocument();
    } else {
        ApplySelectedSize();
    }
}

void TMainForm::WBDocumentComplete()
{
    // Only the snapshot run sizes the control while it runs.
    if (!FSnapshotRunning)
        FitHeightToDocument();
}

// ---------------------------------------------------------------- snapshots

rv::SnapshotResult TMainForm::captureEntry(int index)
{
    // Sizes the control for one entry and takes its snapshot, returning only when that is done.
    // The early returns fill in a reason, which the run lists in its report.
    rv::SnapshotResult skipped;
    SizeCombo->setCurrentIndex(index);
    // Parsed here as well, because ApplySelectedSize answers only yes or no: if the entry parses
    // and the call still fails, the view is the cause.
    const rv::ParsedSize size = rv::parseSizeEntry(SizeCombo->currentText());
    // An entry that does not parse would be captured at another entry's size under its own name.
    if (!ApplySelectedSize()) {
        skipped.reason = size.ok() ? rv::texts::viewClosed() : rv::sizeErrorMessage(size.error);
        return skipped;
    }
    const QString entry = SizeCombo->currentText();
    if (!WB) {
        skipped.reason = rv::texts::viewClosed();
        return skipped;
    }
    // The entry's text goes into the file name, so one that is not a plain name must not reach the
    // path.
    if (!rv::isPlainFileName(entry)) {
        skipped.reason = rv::texts::badFileName();
        return skipped;
    }
    // As the fit does: only a loaded HTML document has a height to take.
    const rv::SnapshotRequest request = rv::snapshotRequest(
        entry, size.width, size.height, size.scale,
        rv::previewPlace(FAppDir, rv::kChromium, HeightBox->isChecked() && WB->DocumentLoaded()));
    return rv::takeSnapshotNow(WB, request); // said after the run
}

void TMainForm::BtnPreviewGenClick()
{
    // One run at a time. The run waits for pages while events go on being handled, so a second
    // click can arrive in the middle of it.
    if (FSnapshotRunning || browserGone())
        return;
    FSnapshotRunning = true;
    const int saved = SizeCombo->currentIndex();
    const int n = SizeCombo->count();
    // The custom size entry at the end is not a size: 6 entries give 5 snapshots for each engine.
    // qMax keeps an empty list from giving -1.
    const int total = qMax(0, n - 1);
    const QStringList engines = tickedEngines();
    QList<rv::SkippedSnapshot> skipped;
    {
        // One step for each size in each engine: 5 sizes with two further engines make 5 * 3 = 15.
        // The box lives only in this block, so it is gone before the size is restored and the
        // report is shown.
        SnapshotProgress progress(this, total * int(1 + engines.size()));
        rv::SizeRun sizes(total);
        while (sizes.more()) {
            // Looked at between sizes: a snapshot already started is finished before the run
            // stops.
            if (progress.cancelled()) {
                sizes.stop(rv::snapshotCancelled());
                break;
            }
            if (!WB) {
                sizes.stop(rv::texts::viewClosed());
                break;
            }
            const int i = sizes.begin();
            progress.step(i, SizeCombo->itemText(i));
            const rv::SnapshotResult result = captureEntry(i);
            if (!result.written && !result.reason.isEmpty())
                skipped.append({SizeCombo->itemText(i), result.reason});
            // A page that answers nothing (a script that never returns) would only time out at
            // every size: the entries not reached get no file, for the same reason.
            sizes.taken(result, result.reason);
        }
        // Entries the run did not get to are reported too, with the reason that stopped it, so
        // that each missing file is accounted for.
        for (const int i : sizes.takeLeft())
            skipped.append({SizeCombo->itemText(i), sizes.reason()});
        // The same page in the other engines ticked: the address the control shows now.
        if (!engines.isEmpty() && total > 0) {
            // Stays unset when no page is loaded or the page does not answer; the other engines
            // are then not started, and their sizes are reported as having no page to load.
            std::optional<QString> address;
            if (WB && WB->DocumentLoaded())
                rv::waitForAnswer(
                    [this, &address](std::function<void()> done) {
                        WB->ReadLocation([&address, done](std::optional<QString> href) {
                            address = href;
                            done();
                        });
                    },
                    kSnapshotWaitMs);
            // The primary engine used the steps 0 to total - 1. With 5 sizes the next engine
            // counts from 5 to 9 and the one after it from 10 to 14.
            int step = total;
            for (const QString &engine : engines) {
                if (address && !address->isEmpty() && !progress.cancelled()) {
                    captureInEngine(engine, *address, progress, &step, total, &skipped);
                    continue;
                }
                // Decided anew for each engine, since the user may cancel during the one before.
                // The inner loop then reports all sizes of the engine, each named with the
                // engine's title.
                const QString why =
                    progress.cancelled() ? rv::snapshotCancelled() : rv::texts::noPageToLoad();
                for (int k = 0; k < total; ++k)
                    skipped.append(
                        {QStringLiteral("%1 (%2)").arg(SizeCombo->itemText(k), rv::engineTitle(engine)),
                         why});
            }
        }
    }
    // The run moved the selection from entry to entry; the user's own choice comes back before the
    // size is applied.
    SizeCombo->setCurrentIndex(saved);
    bool fitLater = false;
    if (ApplySelectedSize() && HeightBox->isChecked()) {
        if (WB && WB->PageAnswers()) {
            // Wait here too, so that a click right after the run meets the restored size.
            QPointer<TMainForm> self(this);
            rv::waitForAnswer([self](std::function<void()> done) { self->FitHeightToDocument(done); },
                              kSnapshotWaitMs);
        } else {
            // A page that stopped answering would only hold the window for the whole wait; its
            // height comes if it answers again.
            fitLater = true;
        }
    }
    // Cleared only after the size is restored, so that a page completing during the wait above
    // does not start a fit of its own.
    FSnapshotRunning = false;
    if (fitLater)
        FitHeightToDocument();
    // Every size that got no file is said once, after the run; not to a window that is being
    // closed from outside, which has no one to read it.
    if (!skipped.isEmpty() && !FAfterRun)
        FDialogs->summary(this, rv::snapshotReportHeading(skipped),
                          rv::snapshotReportText(skipped, total * int(1 + engines.size())));
    // Once this handler has returned: a close must not happen under it.
    if (FAfterRun)
        QTimer::singleShot(0, this, std::exchange(FAfterRun, {}));
}

// Closes the window on request from the program rather than the user. During a run it cancels the
// run and leaves itself to be called again when the run has ended.
void TMainForm::CloseFromOutside(std::function<void()> closed)
{
    if (FSnapshotRunning) {
        // The close handler refuses during a run; the run ends after the size being taken.
        if (auto *progress = findChild<SnapshotProgress *>())
            progress->cancelButton()->click();
        FAfterRun = [this, closed] { CloseFromOutside(closed); };
        return;
    }
    close();
    if (closed)
        closed();
}

// ---------------------------------------------------------------- results viewer

void TMainForm::PageControl1Change()
{
    // The results and the browser's identity are read each time their page is opened, so files
    // written since the last visit show up. The preview page needs nothing.
    switch (PageControl1->ActivePageIndex()) {
    case 1:
        refreshResults();
        break;
    case 2:
        refreshUserAgent();
        break;
    default:
        break;
    }
}

void TMainForm::refreshResults()
{
    const QString folder = rv::previewsDir(FAppDir);
    if (!QFileInfo(folder).isDir()) {
        FDialogs->generalError(
            this, QStringLiteral("Папка \"%1\" не найдена.").arg(QDir::toNativeSeparators(folder)));
        return;
    }
    // Plain character order without regard to case: 1024x768.jpg comes before 480x320.jpg.
    const QStringList names =
        QDir(folder).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    {
        // Clearing and filling would otherwise report row changes, each with a load and a layout.
        // The one call after the block takes their place.
        const QSignalBlocker block(PreviewList);
        PreviewList->clear();
        PreviewList->addItems(names);
        // No file is selected after a refill. loadSelectedPreview then loads nothing, so the
        // picture shown last stays.
        PreviewList->setCurrentRow(-1);
        PreviewList->clearSelection();
    }
    PreviewModeChange();
}

void TMainForm::PreviewListChange()
{
    PreviewModeChange();
}

// Brings the selected file into FJpeg and PreviewImage. It is called at each layout, also while
// the window is being resized, so it has to be cheap when nothing has changed.
void TMainForm::loadSelectedPreview()
{
    QListWidgetItem *item = PreviewList->currentItem();
    if (!item || !FJpeg)
        return;
    const QString path = rv::previewsDir(FAppDir) + QLatin1Char('/') + item->text();
    const QFileInfo info(path);
    // The same file is not loaded twice in a row, unless it has been rewritten since.
    if (path == FShownFile && info.lastModified() == FShownFileTime && info.size() == FShownFileSize)
        return;
    // Noted before the load, so that a file that cannot be read is not tried again at each layout,
    // only once its time or size changes or another file was shown in between.
    FShownFile = path;
    FShownFileTime = info.lastModified();
    FShownFileSize = info.size();
    const bool headerRead = FJpeg->load(path);
    // Raised even when the load failed, because the holder may have changed; showMonitorMode
    // compares this number to see whether its bitmap is out of date.
    ++FJpegSerial;
    if (!headerRead)
        return; // an unreadable file keeps the picture; a bad header empties only the holder
    // Decoding once here keeps every later layout free of it. Data that does not decode whole (a
    // file cut short) is treated as a bad header: no picture of it at all.
    const QImage &picture = FJpeg->image();
    if (picture.isNull()) {
        FJpeg->clear();
        return;
    }
    PreviewImage->SetPicture(picture);
}

// The one place where the viewer is laid out: on a new mode, a new selection, a refilled list and
// a resize. Each case sets the visibility and all switches it depends on, so it works whichever
// mode was shown before.
void TMainForm::PreviewModeChange()
{
    if (!FJpeg)
        return;
    loadSelectedPreview();

    const QSize scroll = PreviewScroll->size();
    switch (PreviewMode->currentIndex()) {
    case 1: {
        MonitorImage->hide();
        // Switched off before the geometry is set, since a control that takes the size of its
        // picture would not keep the one computed here.
        PreviewImage->SetAutoSize(false);
        ScreenImage->hide();
        // The height follows from the picture's proportions, so a long page reaches below the
        // window and is scrolled.
        const QSize control = rv::fitWidthControlSize(FJpeg->size(), scroll.width());
        PreviewImage->setGeometry(0, 0, control.width(), control.height());
        PreviewImage->SetStretch(true);
        PreviewImage->SetProportional(true);
        PreviewImage->show();
        break;
    }
    case 2: {
        MonitorImage->hide();
        ScreenImage->hide();
        PreviewImage->show();
        PreviewImage->SetAutoSize(false);
        // Depends on the window alone; Stretch with Proportional then draws the picture as large
        // as fits inside.
        const QSize control = rv::fitWindowControlSize(scroll);
        PreviewImage->setGeometry(0, 0, control.width(), control.height());
        PreviewImage->SetStretch(true);
        PreviewImage->SetProportional(true);
        PreviewImage->show();
        break;
    }
    case 3:
        showMonitorMode();
        break;
    default:
        ScreenImage->hide();
        MonitorImage->hide();
        PreviewImage->SetAutoSize(false);
        PreviewImage->SetStretch(false);
        PreviewImage->SetProportional(false);
        PreviewImage->setGeometry(0, 0, 0, 0);
        // Comes last: the rectangle was emptied just before, and the control now takes its size
        // from the picture at full scale.
        PreviewImage->SetAutoSize(true);
        PreviewImage->show();
        break;
    }
    PreviewScroll->Realign();
}

// Places the monitor picture and the white screen inside it for the current window size. The
// preview itself is drawn into the screen by showMonitorMode.
void TMainForm::LayoutMonitor()
{
    // The client area without scroll bars: in this mode nothing reaches past it.
    const QSize client(qMax(0, PreviewScroll->width() - 4), qMax(0, PreviewScroll->height() - 4));
    const rv::MonitorLayout layout = rv::layoutMonitor(client, MonitorImage->Picture().size());
    MonitorImage->setGeometry(0, 0, client.width(), client.height());
    ScreenImage->setGeometry(layout.screen);
    // A new bitmap is made only when the screen's size has changed; otherwise the one already
    // drawn stays and need not be scaled again.
    if (ScreenImage->Picture().size() != layout.screen.size()) {
        // expandedTo raises negative sides to 0, so an impossible layout gives an empty image.
        QImage bitmap(layout.screen.size().expandedTo(QSize(0, 0)), QImage::Format_RGB32);
        bitmap.fill(Qt::white);
        ScreenImage->SetPicture(bitmap);
        // Says that the bitmap is blank and holds no preview, so that showMonitorMode draws into
        // the new size even though the file is the same.
        FScreenSerial = 0;
    }
}

void TMainForm::showMonitorMode()
{
    if (MonitorImage->isHidden()) {
        MonitorImage->show();
        PreviewImage->hide();
    }
    ScreenImage->hide();
    // Before the comparison below, because a change of size resets FScreenSerial and so asks for a
    // new drawing.
    LayoutMonitor();
    const QSize screen = ScreenImage->size();
    // Scaling a long snapshot is the costly part, so it is done only for a newly loaded file or a
    // screen of another size. Returning to this mode with neither changed reuses the bitmap.
    if (!screen.isEmpty() && FScreenSerial != FJpegSerial) {
        ScreenImage->SetPicture(rv::monitorScreenBitmap(FJpeg->image(), screen));
        FScreenSerial = FJpegSerial;
    }
    ScreenImage->show();
}

// ---------------------------------------------------------------- engine settings

void TMainForm::refreshUserAgent()
{
    // Numbers the requests: if the page is opened twice, as requests 4 and 5, the answer to 4 is
    // ignored and only that to 5 is shown and signalled.
    const quint64 serial = ++FUserAgentSerial;
    if (!WB) {
        BrowserVersion->setText(QString());
        BrowserVersion->adjustSize();
        emit BrowserVersionRefreshed();
        return;
    }
    QPointer<TMainForm> self(this);
    WB->ReadUserAgent([self, serial](std::optional<QString> ua) {
        if (!self || serial != self->FUserAgentSerial)
            return;
        // A failed reading shows as an empty text, not as the identity read earlier. The label is
        // then resized, as no layout does it.
        self->BrowserVersion->setText(ua.value_or(QString()));
        self->BrowserVersion->adjustSize();
        emit self->BrowserVersionRefreshed();
    });
}

void TMainForm::EngineVerChange()
{
    // Changing the level removes the browser control, which the run is using.
    if (FSnapshotRunning)
        return;
    QString error;
    bool stored = true;
    if (!FSettings) {
        stored = false;
        error = QStringLiteral("Хранилище настроек недоступно.");
    } else if (EngineVer->currentIndex() <= 0) {
        // The first entry stands for no level of its own, so the stored one is removed instead of
        // a value being written.
        stored = FSettings->removeLevel(&error);
    } else {
        bool ok = false;
        // The box gives its value as text; one that is not a whole number is reported and nothing
        // is stored.
        const int level = EngineVer->Value().toInt(&ok);
        if (!ok) {
            stored = false;
            error = QStringLiteral("\"%1\" не является целым числом.").arg(EngineVer->Value());
        } else {
            stored = FSettings->storeLevel(level, &error);
        }
    }
    FDialogs->warning(this, kRestartNeeded);
    if (WB) {
        BrowserView *wb = WB;
        // Cleared before the control is deleted, so that a handler called during the deletion
        // meets a null pointer and not a half-destroyed object. From then on browserGone answers
        // the commands with the restart message.
        WB = nullptr;
        ScrollBox1->takeWidget();
        delete wb;
    }
    if (!stored) {
        FDialogs->generalError(this, error);
        showStoredLevel(); // the one that stays in force
    }
}

// Finds the box by the engine's internal name, not by the title shown; null for a name that is not
// in the table.
QCheckBox *TMainForm::EngineBox(const QString &engine) const
{
    for (const auto &[name, box] : FEngineBoxes) {
        if (name == engine)
            return box;
    }
    return nullptr;
}

// Supplies the functions that detect and create the other engines. The boxes are set again at
// once, because both what is installed and what can be ticked depend on them.
void TMainForm::SetOtherEngines(OtherEngines engines)
{
    FOtherEngines = std::move(engines);
    showStoredEngines();
}

void TMainForm::showStoredEngines()
{
    const QStringList stored = FSettings ? FSettings->snapshotEngines() : QStringList();
    for (const auto &[engine, box] : FEngineBoxes) {
        // The names come from the engine table itself, so the lookup finds an entry and its result
        // is used without a check.
        if (rv::findEngine(engine)->primary)
            continue;
        QString why;
        // An engine counts as installed only if it can also be created. When either function is
        // missing the reason stays empty, and so does the tool tip.
        const bool installed =
            FOtherEngines.installed && FOtherEngines.create && FOtherEngines.installed(engine, &why);
        box->setEnabled(installed);
        // A stored engine that is not installed is shown unticked. The stored list itself is left
        // alone here and changes only with the user's next click on a box.
        box->setChecked(installed && stored.contains(engine));
        box->setToolTip(installed ? QString() : why);
    }
}

// The engines come in the order of the table, whatever order they were ticked in; the run and the
// stored list follow it.
QStringList TMainForm::tickedEngines() const
{
    QStringList engines;
    for (const auto &[engine, box] : FEngineBoxes) {
        if (!rv::findEngine(engine)->primary && box->isEnabled() && box->isChecked())
            engines << engine;
    }
    return engines;
}

void TMainForm::EngineBoxClick()
{
    QString error;
    // The whole list is stored at each click. Without settings the ticks still work, but only for
    // this session.
    if (FSettings && !FSettings->storeSnapshotEngines(tickedEngines(), &error))
        FDialogs->generalError(this, error);
}

// Loads the address in a view of its own for one further engine and photographs each size there;
// the view is deleted on return. step points to the run's shared counter and has to advance by
// total in here, whatever happens, because the next engine counts on from it.
void TMainForm::captureInEngine(const QString &engine, const QString &address, SnapshotProgress &progress,
                                int *step, int total, QList<rv::SkippedSnapshot> *skipped)
{
    const QString title = rv::engineTitle(engine);
    auto label = [&title](const QString &entry) { return QStringLiteral("%1 (%2)").arg(entry, title); };
    rv::SizeRun sizes(total);
    std::unique_ptr<BrowserView> view = FOtherEngines.create ? FOtherEngines.create(engine) : nullptr;
    // Without a view there is nothing to load, but the sizes still have to be reported, which the
    // last loop does.
    if (!view) {
        sizes.stop(rv::texts::noView());
    } else {
        progress.step(*step, QStringLiteral("%1: загрузка страницы").arg(title));
        // Until loaded, given up or cancelled: the box's button ends the wait too.
        auto ended = std::make_shared<std::optional<rv::PageLoad::End>>();
        bool started = false;
        QString why;
        rv::waitForAnswer(
            [&](std::function<void()> answered) {
                // The callback holds ended by shared ownership, so the result has a place even if
                // the load reports after this wait was given up.
                auto *load = new rv::PageLoad({view.get()}, kLoadWaitMs, false,
                                              [ended, answered](const rv::PageLoad::Outcome &outcome) {
                                                  *ended = outcome.end;
                                                  answered();
                                              });
                connect(progress.cancelButton(), &QPushButton::clicked, load, &rv::PageLoad::end);
                started = load->navigate(address, &why);
                // A load that did not start is answered for here; the wait would otherwise last
                // until its time-out.
                if (!started)
                    answered();
            },
            // The load's own time-out ends it first.
            kLoadWaitMs + kSnapshotWaitMs);
        // The order of the tests decides the reason. The cancel button also ends the load, so
        // cancelling is tested before the missing document, which would otherwise be blamed. A
        // load that finished without a document gives the engine's own error, any other end the
        // expired wait.
        if (!started)
            sizes.stop(why);
        else if (progress.cancelled())
            sizes.stop(rv::snapshotCancelled());
        else if (!view->DocumentLoaded())
            sizes.stop(*ended == rv::PageLoad::End::Finished
                           ? rv::texts::pageNotLoadedIn(title, view->LoadError())
                           : rv::texts::browserWaitExpired());
    }
    while (sizes.more()) {
        if (progress.cancelled()) {
            sizes.stop(rv::snapshotCancelled());
            break;
        }
        const int i = sizes.begin();
        const QString entry = SizeCombo->itemText(i);
        // Counted before the entry is checked, so that an entry skipped for a bad size or name
        // moves the counter as well.
        progress.step((*step)++, label(entry));
        const rv::ParsedSize size = rv::parseSizeEntry(entry);
        // Such an entry is reported on its own and the loop goes on: it says nothing about whether
        // the page answers, so it is not given to sizes.taken.
        if (!size.ok()) {
            skipped->append({label(entry), rv::sizeErrorMessage(size.error)});
            continue;
        }
        if (!rv::isPlainFileName(entry)) {
            skipped->append({label(entry), rv::texts::badFileName()});
            continue;
        }
        // The height box alone decides about the fit here, since the loop is reached with entries
        // to take only after this view has loaded its document.
        const rv::SnapshotResult result = rv::takeSnapshotNow(
            view.get(), rv::snapshotRequest(entry, size.width, size.height, size.scale,
                                            rv::previewPlace(FAppDir, engine, HeightBox->isChecked())));
        if (!result.written)
            skipped->append({label(entry), result.reason});
        sizes.taken(result, result.reason);
    }
    // Entries not reached still move the counter. With 5 sizes, a start at 5 and a stop after two
    // entries, step is 7; the three left bring it to 10, where the next engine begins.
    for (const int i : sizes.takeLeft()) {
        skipped->append({label(SizeCombo->itemText(i)), sizes.reason()});
        ++*step;
    }
}

void TMainForm::showStoredLevel()
{
    // The stored emulation level is the one in force.
    EngineVer->setCurrentIndex(0);
    if (FSettings) {
        if (const auto level = FSettings->level()) {
            // A stored number that matches no entry leaves the box without a selection; it then
            // falls back to the first entry instead of showing nothing.
            EngineVer->SetValue(QString::number(*level));
            if (EngineVer->currentIndex() < 0)
                EngineVer->setCurrentIndex(0);
        }
    }
}
