// Small extensions shared by the whole interface: clamping, geometry on Qt's
// floating-point types, deadlines, callbacks as control actions,
// configure-and-return, a bracket around the painter state, files and
// folders, and application-modal runs of windows.
//
// Model coordinates (outlines, dirty rectangles) have their origin at the
// image's bottom-left corner with y growing upward. Nothing here flips: a
// QRectF's y() is the rectangle's smallest y whichever way y grows, and only
// the views convert to Qt's top-left origin.
//
// Interface objects belong to the main thread; the geometry, clamping,
// deadline and file operations run on any thread.
#pragma once

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMetaObject>
#include <QMouseEvent>
#include <QObject>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include "RectUtilities.h"

// ---- Clamping ----

// lower when value < lower, else upper when value > upper, else value; the
// two tests run in this order, so a range with lower > upper never traps.
template <class T>
constexpr T clamped(const T& value, const T& lower, const T& upper) {
    if (value < lower) return lower;
    if (value > upper) return upper;
    return value;
}

template <class T>
constexpr void clamp(T& value, const T& lower, const T& upper) {
    value = clamped(value, lower, upper);
}

// ---- Geometry ----
// QSizeF and QPointF already scale with * and / by a qreal; rectangles scale
// origin and size alike. Qt's QPointF += QPointF and QPointF - QPointF are the
// point offset and difference.

QRectF operator*(const QRectF& rect, qreal k);
QRectF operator/(const QRectF& rect, qreal k);

// The smallest rectangle holding both, taken on the standardised rectangles.
// Unlike QRectF::united, a rectangle of size zero still counts with its origin.
QRectF rectUnion(const QRectF& a, const QRectF& b);

// None + none is none; a rectangle + none is that rectangle unchanged, also
// when it is empty.
std::optional<QRectF> operator+(const std::optional<QRectF>& a, const std::optional<QRectF>& b);

// The rectangle spanned by two corner points, whichever comes first.
QRectF makeRect(const QPointF& p1, const QPointF& p2);
// x = left, y = top, width = right - left, height = bottom - top.
QRectF makeRect(const VRect& rect);

// The smallest rectangle with whole-number edges that holds rect.
QRectF integral(const QRectF& rect);

// rect moved, without change of size, into bound. A rectangle wider (taller)
// than bound is pinned to bound's minimum x (y) instead.
QRectF constrain(const QRectF& rect, const QRectF& bound);

// rect grown by d / 2 on each side, then made integral.
QRectF padded(const QRectF& rect, qreal d);

// Distance from point to the infinite line through lineStart and lineEnd; to
// lineStart when the two are the same point.
qreal distanceToLine(const QPointF& point, const QPointF& lineStart, const QPointF& lineEnd);

// Hashing rectangles by value (0.0 and -0.0 hash alike), with exact equality:
// QRectF's operator== is fuzzy and would not agree with any hash.
struct RectHash {
    std::size_t operator()(const QRectF& rect) const noexcept;
};
struct RectEqual {
    bool operator()(const QRectF& a, const QRectF& b) const noexcept {
        return a.x() == b.x() && a.y() == b.y() && a.width() == b.width() &&
               a.height() == b.height();
    }
};

// ---- Deadlines ----

struct DispatchTime {
    using Clock = std::chrono::steady_clock;
    static Clock::time_point now() { return Clock::now(); }
    // now() plus the seconds, truncated to whole nanoseconds. The seconds must
    // be finite and their nanoseconds fit 64 bits.
    static Clock::time_point seconds(double seconds);
};

// ---- Callback actions on controls ----

// The callback of one control, kept as its child so that it lives exactly as
// long as the control; found again by its object name.
class ActionTrampoline : public QObject {
public:
    explicit ActionTrampoline(QObject* control);
    QMetaObject::Connection connection;
};

inline constexpr const char* ActionFunctionProtocolAssociatedObjectKey = "zuvActionTrampoline";

// The control's trampoline, made on first use.
ActionTrampoline* actionTrampoline(QObject* control);

// The signal that is a control's action: clicked for buttons, editingFinished
// for line edits, activated for combo boxes, triggered for actions, else the
// control's own signal action().
template <class Control>
constexpr auto actionSignal() {
    if constexpr (std::is_base_of_v<QAbstractButton, Control>)
        return &QAbstractButton::clicked;
    else if constexpr (std::is_base_of_v<QLineEdit, Control>)
        return &QLineEdit::editingFinished;
    else if constexpr (std::is_base_of_v<QComboBox, Control>)
        return &QComboBox::activated;
    else if constexpr (std::is_base_of_v<QAction, Control>)
        return &QAction::triggered;
    else {
        static_assert(
            requires { &Control::action; },
            "a control without a default action signal needs a signal action() "
            "or the signal passed to addAction");
        return &Control::action;
    }
}

// Makes signal call callback with the control whenever the control sends it;
// replaces the control's earlier callback (one per control). Safe to call from
// inside the callback being replaced.
//
// Inside a QWidget's own members, call it as ::addAction: QWidget::addAction
// hides it there.
template <class Control, class Signal>
void addAction(Control* control, Signal signal,
               std::type_identity_t<std::function<void(Control*)>> callback) {
    ActionTrampoline* trampoline = actionTrampoline(control);
    QObject::disconnect(trampoline->connection);
    trampoline->connection =
        QObject::connect(control, signal, trampoline,
                         [control, callback = std::move(callback)] { callback(control); });
}

template <class Control>
void addAction(Control* control, std::type_identity_t<std::function<void(Control*)>> callback) {
    addAction(control, actionSignal<Control>(), std::move(callback));
}

// ---- Objects and drawing ----

// Calls configure once with object, then answers object.
template <class T, class F>
T* then(T* object, F&& configure) {
    std::forward<F>(configure)(object);
    return object;
}

// Saves the painter's state, calls draw, restores the state.
template <class F>
void inContext(QPainter& painter, F&& draw) {
    painter.save();
    std::forward<F>(draw)();
    painter.restore();
}

// The event's location in the window, in view's own (Qt, y-down) coordinates.
QPointF eventPoint(const QWidget* view, const QMouseEvent* event);

// The class name without namespace; a window controller names its form so.
QString nibName(const QObject* controller);

// ---- Files ----

namespace URL {
// True when the file or folder is reachable; false on any error.
bool exists(const QString& path);
// The size of a file in bytes; 0 for a folder, a missing file or an error.
qint64 contentSize(const QString& path);
QString home();
// Hands an http or https address to the desktop's default application.
// Answers false, and opens nothing, for any other scheme.
bool open(const QUrl& url);
}  // namespace URL

// Opens path with open(2)'s flags (O_CLOEXEC is added) only when it is a
// regular file or a link to one. The open itself does not block, so a FIFO
// or a device at the path can never stall the caller: it is opened without
// waiting, found out by fstat and closed again. The descriptor, in blocking
// mode, or -1 with the reason in problem.
int openRegularFile(const QString& path, int flags, QString* problem = nullptr);

// ---- Folders ----

// The user's standard folders, after the XDG base directories: library is
// $XDG_DATA_HOME (~/.local/share), state is $XDG_STATE_HOME (~/.local/state,
// where logs live on Linux), preferencePanes is $XDG_CONFIG_HOME (~/.config).
// A variable that is unset, empty or not absolute gives the default.
enum class SearchPathDirectory { library, state, preferencePanes };

// The standard folder itself, or the empty text when there is no home folder.
QString standardDirectory(SearchPathDirectory directory);

// The folder subPath inside the standard folder, made with its missing
// parents when absent. When it cannot be made, prints
// "Failed to create directory: " and the reason to standard output and answers
// the home folder; without a standard folder it answers the home folder.
QString subpath(SearchPathDirectory directory, const QString& subPath);
// The same folder without the fallback: the empty text, with the reason in
// problem, when it cannot be made or is there but no folder. Prints nothing.
QString makeSubpath(SearchPathDirectory directory, const QString& subPath, QString* problem);

// ---- Application-modal windows (main thread) ----

// Runs window application-modally until a stop; answers the stop's code.
int runModal(QWidget* window);
// Stops the current (innermost) modal run with ZUVModal::responseStop, then
// closes window when andClose is true.
void stopModal(QWidget* window, bool andClose = false);
