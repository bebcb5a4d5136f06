#pragma once
#include <QFrame>
#include <QList>

class QTabBar;

// Tabs over a frame with fixed insets, so that each page's client area is exactly the control
// less 8 across and 28 down whatever the style draws.
class TPageControl : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kTabsHeight = 22;
    static constexpr int kInsetX = 4, kInsetTop = 24, kInsetBottom = 4;

    explicit TPageControl(QWidget *parent = nullptr);

    // The page widget; lay out its children in it.
    QWidget *AddPage(const QString &caption);
    QWidget *Page(int index) const { return FPages.at(index); }
    int ActivePageIndex() const { return FActive; }
    // A programmatic switch: raises no Change.
    void SetActivePageIndex(int index);
    QTabBar *TabBar() const { return FTabs; }

signals:
    // After the user has switched pages.
    void Change();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void showPage(int index);

    QTabBar *FTabs;
    QFrame *FPane;
    QList<QWidget *> FPages;
    int FActive = -1;
    bool FProgrammatic = false;
};
