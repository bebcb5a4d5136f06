#pragma once
#include <QJsonObject>
#include <QPointer>
#include <QRect>
#include <QWidget>

class QKeyEvent;
class QListWidget;

namespace rv {

// The window's own pop-up for a form field of the page, shown where the field is: the list of a
// <select>, a datalist's suggestions, a calendar for dates, a time, a colour. The browser draws
// its own pop-ups nowhere the view shows; this one answers in its place.
class PagePopup : public QObject
{
    Q_OBJECT
public:
    explicit PagePopup(QWidget *view);
    ~PagePopup() override;

    // request: what the page asked for (kind, items or value); field: the field in the view's
    // coordinates; scale: device pixels per CSS pixel.
    void open(const QJsonObject &request, QRect field, double scale);
    void close();
    bool isOpen() const;
    bool showsSuggestions() const { return m_suggestions && isOpen(); }
    // The suggestions leave the keys to the field; arrows, Enter and Escape move in them, and
    // are taken (true) while they are shown.
    bool takeKey(QKeyEvent *event);
    // The shown pop-up widget (tests).
    QWidget *widget() const { return m_widget; }

signals:
    // The user's choice: {index} of a list's option, or the field's new {value}.
    void chosen(const QJsonObject &answer);

private:
    void openList(const QJsonObject &request, QRect field, double scale, bool suggestions);
    void openCalendar(const QJsonObject &request, QRect field);
    void openTime(const QJsonObject &request, QRect field);
    void openColour(const QJsonObject &request);
    // Places the pop-up under the field, or above it when the screen has no room below.
    void place(QWidget *popup, QRect field);
    void choose(const QJsonObject &answer);
    bool eventFilter(QObject *watched, QEvent *event) override;

    QWidget *m_view;
    QPointer<QWidget> m_widget;
    QListWidget *m_list = nullptr; // the list or the suggestions, while one is open
    bool m_suggestions = false;
};

} // namespace rv
