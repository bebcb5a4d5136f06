/*
 * Turns a form field's request into a top-level Qt widget beside the field and the user's choice
 * back into a JSON answer. One widget is held at a time: opening closes the last one, and the
 * choice handlers end in choose(), which closes the widget and then emits chosen(). Keys take two
 * ways: a list or time editor gets them itself and eventFilter() reads Enter and Escape, while
 * suggestions never take the focus, so the owner must offer keys to takeKey(). Dates pass through
 * dateOf() and valueOf(), which translate between a field's text and the calendar's day.
 */
#include "engine/chromium/pagepopup.h"

#include <QCalendarWidget>
#include <QColorDialog>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QKeyEvent>
#include <QListWidget>
#include <QScreen>
#include <QScrollBar>
#include <QTimeEdit>

namespace rv {

namespace {

// A list shows this many rows at most before it scrolls.
constexpr int kMaxRows = 20;

// A field's value in the form of its type, and back.
QDate dateOf(const QString &type, const QString &value)
{
    // A month stands for its first day: "2024-03" is read as 2024-03-01. An empty value becomes
    // "-01", which does not parse, and callers test the date with isValid().
    if (type == QLatin1String("month"))
        return QDate::fromString(value + QStringLiteral("-01"), Qt::ISODate);
    if (type == QLatin1String("week")) {
        // yyyy-Www: the Monday of that week (the 4th of January is in week 1).
        const QStringList parts = value.split(QStringLiteral("-W"));
        if (parts.size() != 2)
            return {};
        const QDate jan4(parts[0].toInt(), 1, 4);
        // Steps back from 4 January to the Monday of week 1, then on by whole weeks. For 2024-W10,
        // 4 January is a Thursday (4), so 1 - 4 gives 1 January, and 7 * 9 days later is 4 March.
        return jan4.addDays(1 - jan4.dayOfWeek()).addDays(7 * (parts[1].toInt() - 1));
    }
    // Ten characters are the date alone, so the time of a datetime-local value is cut off here;
    // valueOf() puts it back from the old value.
    return QDate::fromString(value.left(10), Qt::ISODate);
}

QString valueOf(const QString &type, QDate date, const QString &oldValue)
{
    if (type == QLatin1String("month"))
        return date.toString(QStringLiteral("yyyy-MM"));
    if (type == QLatin1String("week")) {
        int year = 0;
        // The year must come from weekNumber(), not from the date: 30 December 2024 lies in week 1
        // of 2025 and gives "2025-W01".
        const int week = date.weekNumber(&year);
        return QStringLiteral("%1-W%2").arg(year, 4, 10, QLatin1Char('0')).arg(week, 2, 10, QLatin1Char('0'));
    }
    const QString day = date.toString(Qt::ISODate);
    if (type == QLatin1String("datetime-local")) {
        // The calendar picks only a day, so the field keeps its time: "2024-03-05T14:30" with 7
        // March picked gives "2024-03-07T14:30". Without an old time it is midnight.
        const qsizetype t = oldValue.indexOf(QLatin1Char('T'));
        return day + (t >= 0 ? oldValue.mid(t) : QStringLiteral("T00:00"));
    }
    return day;
}

} // namespace

PagePopup::PagePopup(QWidget *view) : QObject(view), m_view(view)
{
}

// The widget is a child of the view and may be deleted before this object; the QPointer is null
// then and the delete does nothing.
PagePopup::~PagePopup()
{
    // The view is going: its focus is nobody's concern.
    delete m_widget;
}

bool PagePopup::isOpen() const
{
    // A Qt::Popup window hides itself on a click outside it while m_widget still points to it, so
    // the pointer alone does not tell that it is open.
    return m_widget && m_widget->isVisible();
}

void PagePopup::close()
{
    // Read before the members are reset below: suggestions never had the keyboard, so closing them
    // must not move the focus.
    const bool hadKeys = m_widget && !m_suggestions;
    m_list = nullptr;
    m_suggestions = false;
    if (m_widget) {
        QWidget *w = m_widget;
        m_widget = nullptr;
        w->hide();
        // Not deleted at once: close() is also reached from the widget's own signals and key
        // events, which still run in it when this returns.
        w->deleteLater();
    }
    // The keys go back to the page, as when its own pop-up closes.
    if (hadKeys)
        m_view->setFocus(Qt::PopupFocusReason);
}

void PagePopup::open(const QJsonObject &request, QRect field, double scale)
{
    close();
    const QString kind = request.value(QStringLiteral("kind")).toString();
    // Suggestions that none are left of close.
    if (kind == QLatin1String("suggestions") && request.value(QStringLiteral("items")).toArray().isEmpty())
        return;
    if (kind == QLatin1String("select") || kind == QLatin1String("suggestions"))
        openList(request, field, scale, kind == QLatin1String("suggestions"));
    else if (kind == QLatin1String("time"))
        openTime(request, field);
    else if (kind == QLatin1String("color"))
        openColour(request);
    else
        openCalendar(request, field);
}

void PagePopup::openList(const QJsonObject &request, QRect field, double scale, bool suggestions)
{
    auto *list = new QListWidget(m_view);
    if (suggestions) {
        // The field keeps the keyboard: typing goes on while the suggestions are shown.
        list->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
        list->setAttribute(Qt::WA_ShowWithoutActivating);
        list->setFocusPolicy(Qt::NoFocus);
    } else {
        list->setWindowFlags(Qt::Popup);
    }
    QFont font = m_view->font();
    // The page's size is in CSS pixels: 13 at a scale of 1.5 is 19.5, rounded to 20. The bounds of
    // 8 and 64 keep the rows usable whatever the page asks for.
    font.setPixelSize(qBound(8, qRound(request.value(QStringLiteral("fontSize")).toDouble(13) * scale), 64));
    list->setFont(font);
    const int selected = request.value(QStringLiteral("selected")).toInt(-1);
    for (const QJsonValue &v : request.value(QStringLiteral("items")).toArray()) {
        const QJsonObject o = v.toObject();
        auto *item = new QListWidgetItem(list);
        const QString label = o.value(QStringLiteral("label")).toString();
        item->setText(label.isEmpty()
                          ? o.value(QStringLiteral("text")).toString()
                          : o.value(QStringLiteral("text")).toString() + QStringLiteral(" — ") + label);
        if (suggestions) {
            // The role holds the bare text, since the row may also show a label that must not end
            // up in the field. For a select it holds the option's index instead.
            item->setData(Qt::UserRole, o.value(QStringLiteral("text")).toString());
            continue;
        }
        const int index = o.value(QStringLiteral("index")).toInt(-1);
        item->setData(Qt::UserRole, index);
        if (o.value(QStringLiteral("group")).toBool()) {
            QFont bold = font;
            bold.setBold(true);
            item->setFont(bold);
        }
        if (o.value(QStringLiteral("disabled")).toBool())
            item->setFlags(Qt::NoItemFlags);
        // Both numbers are -1 when absent, so without the second test a row with no index would be
        // made current when nothing is selected.
        if (index == selected && index >= 0)
            list->setCurrentItem(item);
    }
    const int rows = qMin(list->count(), kMaxRows);
    const int frame = 2 * list->frameWidth();
    const int rowHeight = list->count() ? list->sizeHintForRow(0) : 0;
    const int scrollBar = list->count() > kMaxRows ? list->verticalScrollBar()->sizeHint().width() : 0;
    // At least as wide as the field. The height is that of the first row times the rows shown: 30
    // items of 18 pixels with a frame of 2 in all give 20 * 18 + 2 = 362. It must be set before
    // place(), which reads it.
    list->resize(qMax(field.width(), list->sizeHintForColumn(0) + frame + scrollBar + 4),
                 rows * rowHeight + frame);
    connect(list, &QListWidget::itemClicked, this, [this, suggestions](QListWidgetItem *item) {
        if (!(item->flags() & Qt::ItemIsEnabled))
            return;
        choose(suggestions ? QJsonObject{{QStringLiteral("value"), item->data(Qt::UserRole).toString()}}
                           : QJsonObject{{QStringLiteral("index"), item->data(Qt::UserRole).toInt()}});
    });
    list->installEventFilter(this);
    m_list = list;
    m_suggestions = suggestions;
    m_widget = list;
    place(list, field);
    list->show();
    if (list->currentItem())
        list->scrollToItem(list->currentItem(), QAbstractItemView::PositionAtCenter);
}

void PagePopup::openCalendar(const QJsonObject &request, QRect field)
{
    const QString type = request.value(QStringLiteral("kind")).toString();
    const QString oldValue = request.value(QStringLiteral("value")).toString();
    auto *calendar = new QCalendarWidget(m_view);
    calendar->setWindowFlags(Qt::Popup);
    calendar->setLocale(QLocale(QLocale::Russian, QLocale::Russia)); // the window speaks Russian
    const QDate min = dateOf(type, request.value(QStringLiteral("min")).toString());
    const QDate max = dateOf(type, request.value(QStringLiteral("max")).toString());
    // With one bound given, the other is opened wide; with neither, the calendar keeps its own
    // range.
    if (min.isValid() || max.isValid())
        calendar->setDateRange(min.isValid() ? min : QDate(100, 1, 1),
                               max.isValid() ? max : QDate(9999, 12, 31));
    const QDate current = dateOf(type, oldValue);
    calendar->setSelectedDate(current.isValid() ? current : QDate::currentDate());
    // The type and old value are copied, as the request is gone by the time a day is picked. For a
    // month or week field, any day in it gives the same answer.
    auto pick = [this, type, oldValue](QDate date) {
        choose({{QStringLiteral("value"), valueOf(type, date, oldValue)}});
    };
    connect(calendar, &QCalendarWidget::clicked, this, pick);
    connect(calendar, &QCalendarWidget::activated, this, pick);
    m_widget = calendar;
    calendar->adjustSize();
    place(calendar, field);
    calendar->show();
    calendar->setFocus();
}

void PagePopup::openTime(const QJsonObject &request, QRect field)
{
    const QString oldValue = request.value(QStringLiteral("value")).toString();
    auto *popup = new QWidget(m_view, Qt::Popup);
    auto *edit = new QTimeEdit(popup);
    // "14:30" has 5 characters and is edited without seconds, "14:30:15" has 8 and is edited with
    // them. The answer follows the same format in eventFilter().
    const bool seconds = oldValue.size() > 5;
    edit->setDisplayFormat(seconds ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm"));
    const QTime time = QTime::fromString(oldValue, Qt::ISODate);
    edit->setTime(time.isValid() ? time : QTime(QTime::currentTime().hour(), QTime::currentTime().minute()));
    auto *layout = new QHBoxLayout(popup);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(edit);
    edit->installEventFilter(this);
    // The container is kept, not the editor: hiding and deleting it takes the editor along.
    m_widget = popup;
    popup->adjustSize();
    place(popup, field);
    popup->show();
    edit->setFocus();
}

void PagePopup::openColour(const QJsonObject &request)
{
    auto *dialog = new QColorDialog(QColor(request.value(QStringLiteral("value")).toString()), m_view);
    // Emitted only when the dialog is accepted, so cancelling sends no answer. name() gives the
    // form "#rrggbb".
    connect(dialog, &QColorDialog::colorSelected, this, [this](const QColor &colour) {
        choose({{QStringLiteral("value"), colour.name()}});
    });
    m_widget = dialog;
    dialog->open();
}

// The pop-up must have its final size already. With a screen ending at 1079, a field from 1000 to
// 1020 and a height of 200, 1021 + 200 does not fit, so it goes to 1000 - 200 = 800. If neither
// side has room it stays below.
void PagePopup::place(QWidget *popup, QRect field)
{
    const QRect global(m_view->mapToGlobal(field.topLeft()), field.size());
    const QScreen *screen = m_view->screen();
    const QRect room = screen ? screen->availableGeometry() : QRect(global.bottomLeft(), popup->size());
    QPoint at(global.left(), global.bottom() + 1);
    if (at.y() + popup->height() > room.bottom() && global.top() - popup->height() >= room.top())
        at.setY(global.top() - popup->height());
    // The inner qMax keeps the upper bound from falling under the lower one when the pop-up is
    // wider than the screen; its left edge is then the one kept in view.
    at.setX(qBound(room.left(), at.x(), qMax(room.left(), room.right() - popup->width())));
    popup->move(at);
}

void PagePopup::choose(const QJsonObject &answer)
{
    // Closed before the signal, so that a receiver may open the next pop-up without having it
    // closed on return.
    close();
    emit chosen(answer);
}

bool PagePopup::takeKey(QKeyEvent *event)
{
    if (!m_suggestions || !isOpen() || !m_list)
        return false;
    switch (event->key()) {
    case Qt::Key_Down:
        // With nothing chosen the row is -1, so the first Down goes to row 0; the last row stays
        // where it is.
        m_list->setCurrentRow(qMin(m_list->currentRow() + 1, m_list->count() - 1));
        return true;
    case Qt::Key_Up:
        // Up from row 0 goes to -1, which chooses nothing again.
        m_list->setCurrentRow(qMax(m_list->currentRow() - 1, -1));
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter with no suggestion chosen is not taken, leaving the key to the field.
        if (!m_list->currentItem())
            return false;
        choose({{QStringLiteral("value"), m_list->currentItem()->data(Qt::UserRole).toString()}});
        return true;
    case Qt::Key_Escape:
        close();
        return true;
    default:
        return false;
    }
}

bool PagePopup::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() == Qt::Key_Escape) {
        close();
        return true;
    }
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return QObject::eventFilter(watched, event);
    // close() clears m_list, so a list still waiting for its deletion no longer matches here.
    // Enter on a disabled option sends no answer.
    if (watched == m_list && m_list->currentItem() && (m_list->currentItem()->flags() & Qt::ItemIsEnabled)) {
        choose({{QStringLiteral("index"), m_list->currentItem()->data(Qt::UserRole).toInt()}});
        return true;
    }
    if (auto *edit = qobject_cast<QTimeEdit *>(watched)) {
        choose({{QStringLiteral("value"),
                 edit->time().toString(edit->displayFormat().size() > 5 ? QStringLiteral("HH:mm:ss")
                                                                        : QStringLiteral("HH:mm"))}});
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace rv
