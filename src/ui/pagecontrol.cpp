/*
 * Keeps a row of tabs and a set of sibling page widgets in step: page i belongs to tab i, and
 * showPage shows it and hides the others. User clicks and code-driven switches both arrive through
 * currentChanged; FProgrammatic tells them apart, so Change stays silent for the latter.
 */
#include "ui/pagecontrol.h"

#include <QResizeEvent>
#include <QTabBar>

TPageControl::TPageControl(QWidget *parent)
    : QWidget(parent), FTabs(new QTabBar(this)), FPane(new QFrame(this))
{
    FTabs->setDrawBase(false);
    FTabs->setExpanding(false);
    FTabs->setUsesScrollButtons(true);
    FPane->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    // Created after the tabs, the frame would cover the 2 pixels where they overlap.
    FPane->lower();
    connect(FTabs, &QTabBar::currentChanged, this, [this](int index) {
        showPage(index);
        if (!FProgrammatic)
            emit Change();
    });
}

QWidget *TPageControl::AddPage(const QString &caption)
{
    auto *page = new QWidget(this);
    page->setAutoFillBackground(true);
    FPages.append(page);
    // The first addTab selects its tab and fires currentChanged at once, so the page must already
    // be in FPages.
    FProgrammatic = true;
    FTabs->addTab(caption);
    FProgrammatic = false;
    page->setGeometry(kInsetX, kInsetTop, qMax(0, width() - 2 * kInsetX),
                      qMax(0, height() - kInsetTop - kInsetBottom));
    showPage(FTabs->currentIndex());
    return page;
}

void TPageControl::SetActivePageIndex(int index)
{
    FProgrammatic = true;
    FTabs->setCurrentIndex(index);
    FProgrammatic = false;
    // Read back from the tab bar, which ignores an index out of range.
    showPage(FTabs->currentIndex());
}

void TPageControl::showPage(int index)
{
    FActive = index;
    for (int i = 0; i < FPages.size(); ++i)
        FPages[i]->setVisible(i == index);
}

void TPageControl::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int w = width(), h = height();
    FTabs->setGeometry(2, 0, qMax(0, w - 4), kTabsHeight);
    FPane->setGeometry(0, kTabsHeight - 2, w, qMax(0, h - kTabsHeight + 2));
    for (QWidget *page : FPages)
        page->setGeometry(kInsetX, kInsetTop, qMax(0, w - 2 * kInsetX),
                          qMax(0, h - kInsetTop - kInsetBottom));
}
