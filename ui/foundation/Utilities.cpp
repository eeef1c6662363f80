/*
 * Supplies the interface's shared helpers for rectangles, deadlines, control callbacks, files,
 * folders and modal runs. The functions keep no state of their own here: a control's callback
 * lives in a child object of that control, and modal runs are handed to ZUVModal. Several
 * rectangle functions normalise their input first, so negative widths and heights are accepted
 * there. subpath and makeSubpath both start from standardDirectory and differ in how they report
 * failure.
 */
#include "foundation/Utilities.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "foundation/ZUVApplication.h"

// Scales about the coordinate origin, not the rectangle's own corner: (2, 3, 4, 5) * 2 is (4, 6,
// 8, 10).
QRectF operator*(const QRectF& rect, qreal k) {
    return QRectF(rect.topLeft() * k, rect.size() * k);
}

// k must not be zero.
QRectF operator/(const QRectF& rect, qreal k) {
    return QRectF(rect.topLeft() / k, rect.size() / k);
}

// An empty rectangle still pulls the result towards its origin: (0, 0, 0, 0) with (5, 5, 2, 2)
// gives (0, 0, 7, 7).
QRectF rectUnion(const QRectF& a, const QRectF& b) {
    const QRectF r = a.normalized(), s = b.normalized();
    const qreal left = std::min(r.left(), s.left());
    const qreal top = std::min(r.top(), s.top());
    const qreal right = std::max(r.right(), s.right());
    const qreal bottom = std::max(r.bottom(), s.bottom());
    return QRectF(left, top, right - left, bottom - top);
}

std::optional<QRectF> operator+(const std::optional<QRectF>& a, const std::optional<QRectF>& b) {
    // Lets a running union start from none. Starting from QRectF() would drag in the point (0, 0),
    // which rectUnion counts.
    if (!a) return b;
    if (!b) return a;
    return rectUnion(*a, *b);
}

QRectF makeRect(const QPointF& p1, const QPointF& p2) {
    const qreal x = std::min(p1.x(), p2.x()), y = std::min(p1.y(), p2.y());
    return QRectF(x, y, std::max(p1.x(), p2.x()) - x, std::max(p1.y(), p2.y()) - y);
}

QRectF makeRect(const VRect& rect) {
    // The differences are taken in 64 bits because 32 may not hold them: left -2000000000 and
    // right 2000000000 give 4000000000.
    return QRectF(qreal(rect.left), qreal(rect.top), qreal(int64_t(rect.right) - rect.left),
                  qreal(int64_t(rect.bottom) - rect.top));
}

QRectF integral(const QRectF& rect) {
    const QRectF r = rect.normalized();
    const qreal left = std::floor(r.left()), top = std::floor(r.top());
    // The edges are rounded outward, not the size: x 0.5 with width 1 spans 0.5 to 1.5 and becomes
    // 0 to 2, width 2.
    return QRectF(left, top, std::ceil(r.right()) - left, std::ceil(r.bottom()) - top);
}

QRectF constrain(const QRectF& rect, const QRectF& bound) {
    const QRectF r = rect.normalized(), b = bound.normalized();
    // With bound from 0 to 10, a width of 4 at x 8 is clamped to the range 0 to 6 and lands on 6.
    // Testing the width first keeps that range from turning inside out.
    const qreal x =
        r.width() > b.width() ? b.left() : clamped(r.x(), b.left(), b.right() - r.width());
    const qreal y =
        r.height() > b.height() ? b.top() : clamped(r.y(), b.top(), b.bottom() - r.height());
    return QRectF(x, y, r.width(), r.height());
}

QRectF padded(const QRectF& rect, qreal d) {
    // For (1, 1, 2, 2) and d = 3 the edges move to -0.5 and 4.5, then round out to -1 and 5,
    // giving (-1, -1, 6, 6).
    return integral(rect.normalized().adjusted(-d / 2, -d / 2, d / 2, d / 2));
}

qreal distanceToLine(const QPointF& point, const QPointF& lineStart, const QPointF& lineEnd) {
    const qreal dx = lineEnd.x() - lineStart.x(), dy = lineEnd.y() - lineStart.y();
    const qreal d = std::hypot(dx, dy);
    // Without this test the division by d * d below would be by zero.
    if (d == 0) return std::hypot(point.x() - lineStart.x(), point.y() - lineStart.y());
    // t is where the perpendicular foot falls, 0 at lineStart and 1 at lineEnd. It is not limited
    // to that range because the line is infinite: from (0, 0) to (10, 0), the point (15, 3) has t
    // = 1.5, foot (15, 0) and distance 3.
    const qreal t = ((point.x() - lineStart.x()) * dx + (point.y() - lineStart.y()) * dy) / (d * d);
    const QPointF foot(lineStart.x() + t * dx, lineStart.y() + t * dy);
    return std::hypot(point.x() - foot.x(), point.y() - foot.y());
}

std::size_t RectHash::operator()(const QRectF& rect) const noexcept {
    // Adding 0.0 turns -0.0 into 0.0, so values that compare equal hash alike.
    const std::hash<qreal> h;
    std::size_t seed = 0;
    // These are the same four values RectEqual compares; the two must stay in step, or equal
    // rectangles could hash differently. The shifts make the order of the values count.
    for (qreal v : {rect.x(), rect.y(), rect.width(), rect.height()})
        seed ^= h(v + 0.0) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed;
}

DispatchTime::Clock::time_point DispatchTime::seconds(double seconds) {
    const auto nanoseconds = static_cast<int64_t>(seconds * 1'000'000'000.0);
    // The cast fits the nanoseconds to the clock's own tick, which may be coarser; 1.5 seconds
    // arrives here as 1500000000.
    return now() +
           std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(nanoseconds));
}

// Parent and name belong together: actionTrampoline looks among the control's children for this
// name.
ActionTrampoline::ActionTrampoline(QObject* control) : QObject(control) {
    setObjectName(QString::fromLatin1(ActionFunctionProtocolAssociatedObjectKey));
}

// Returning the same object for a control each time is what lets addAction find and disconnect the
// earlier callback.
ActionTrampoline* actionTrampoline(QObject* control) {
    const QString key = QString::fromLatin1(ActionFunctionProtocolAssociatedObjectKey);
    for (QObject* child : control->children()) {
        // The type is checked as well as the name, since another child could carry the same object
        // name.
        if (child->objectName() == key)
            if (auto* trampoline = dynamic_cast<ActionTrampoline*>(child)) return trampoline;
    }
    // The control, as parent, owns the new object and deletes it.
    return new ActionTrampoline(control);
}

QPointF eventPoint(const QWidget* view, const QMouseEvent* event) {
    // For a widget's mouse event the scene position is relative to the window, so the result is
    // right for view even if another widget of that window received the event.
    return view->mapFrom(view->window(), event->scenePosition());
}

QString nibName(const QObject* controller) {
    // className() gives the most derived class that has Q_OBJECT; a subclass without the macro
    // reports its base's name.
    const QString name = QString::fromLatin1(controller->metaObject()->className());
    const qsizetype colons = name.lastIndexOf(QLatin1String("::"));
    return colons < 0 ? name : name.mid(colons + 2);
}

namespace URL {

bool exists(const QString& path) { return !path.isEmpty() && QFileInfo::exists(path); }

qint64 contentSize(const QString& path) {
    const QFileInfo info(path);
    return info.exists() && info.isFile() ? info.size() : 0;
}

QString home() { return QDir::homePath(); }

bool open(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty())
        return false;
    // The answer of openUrl is not passed on: true means that the address was accepted and handed
    // over.
    QDesktopServices::openUrl(url);
    return true;
}

}  // namespace URL

int openRegularFile(const QString& path, int flags, QString* problem) {
    auto refuse = [problem](const QString& why) {
        if (problem) *problem = why;
        return -1;
    };
    const QByteArray name = QFile::encodeName(path);
    if (name.isEmpty()) return refuse(QStringLiteral("no file name"));
    // O_NONBLOCK matters for a FIFO, where opening for reading would otherwise wait for a writer.
    // The mode 0666 counts only when flags create the file, and the umask then reduces it.
    const int fd = ::open(name.constData(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return refuse(QString::fromLocal8Bit(std::strerror(errno)));
    struct stat info {};
    // fstat asks about the descriptor already open, so the answer holds for this very file even if
    // the path is replaced meanwhile.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return refuse(QStringLiteral("not a regular file"));
    }
    // Only the one flag is cleared, so others such as O_APPEND survive.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

namespace {

QString xdgDirectory(const char* variable, const char* fallback) {
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value)) return QDir::cleanPath(value);
    // HOME is consulted only when the variable is of no use, so a valid XDG setting works without
    // a home folder.
    const QString homePath = qEnvironmentVariable("HOME");
    if (homePath.isEmpty()) return QString();
    return QDir::cleanPath(homePath + QLatin1Char('/') + QLatin1String(fallback));
}

}  // namespace

QString standardDirectory(SearchPathDirectory directory) {
    switch (directory) {
    case SearchPathDirectory::library: return xdgDirectory("XDG_DATA_HOME", ".local/share");
    case SearchPathDirectory::state: return xdgDirectory("XDG_STATE_HOME", ".local/state");
    case SearchPathDirectory::preferencePanes: return xdgDirectory("XDG_CONFIG_HOME", ".config");
    }
    return QString();
}

QString makeSubpath(SearchPathDirectory directory, const QString& subPath, QString* problem) {
    const QString base = standardDirectory(directory);
    if (base.isEmpty()) {
        if (problem) *problem = QStringLiteral("there is no home folder");
        return QString();
    }
    const QString path = QDir::cleanPath(base + QLatin1Char('/') + subPath);
    std::error_code error;
    const std::filesystem::path folder(path.toStdString());
    if (!URL::exists(path))
        std::filesystem::create_directories(folder, error);
    else if (std::error_code ignored; !std::filesystem::is_directory(folder, ignored))
        error = std::make_error_code(std::errc::not_a_directory);
    if (error) {
        if (problem)
            *problem = path + QLatin1String(": ") + QString::fromStdString(error.message());
        return QString();
    }
    return path;
}

QString subpath(SearchPathDirectory directory, const QString& subPath) {
    const QString base = standardDirectory(directory);
    if (base.isEmpty()) return URL::home();
    const QString path = QDir::cleanPath(base + QLatin1Char('/') + subPath);
    if (!URL::exists(path)) {
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::path(path.toStdString()), error);
        if (error) {
            const QByteArray line = "Failed to create directory: " + path.toUtf8() + ": " +
                                    QByteArray::fromStdString(error.message()) + "\n";
            std::fputs(line.constData(), stdout);
            // Standard output is usually buffered when it is not a terminal; flushing makes the
            // message appear at once.
            std::fflush(stdout);
            return URL::home();
        }
    }
    return path;
}

int runModal(QWidget* window) { return ZUVModal::run(window); }

void stopModal(QWidget* window, bool andClose) {
    // The stop does not depend on window, which is used only for closing and may be null.
    ZUVModal::stop(ZUVModal::responseStop);
    if (andClose && window) window->close();
}
