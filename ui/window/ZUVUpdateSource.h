// The update-information source and the update notice.
//
// No network is used: the source reads a local file named by the environment
// variable ZUVO_UPDATE_INFO, a JSON object such as
//     {"version": "1.2.0", "url": "https://www.example.org/zuvo-1.2.0.tar.gz"}
// The file announces a newer version when its version (dotted numbers) is
// greater than this build's and its url is an http or https address with a
// host; a same or older version is no update. Without the variable, or with
// a file that is missing, over 64 KB, unreadable or not such an object,
// nothing could be checked, and the source says why. Main thread only.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QVersionNumber>
#include <QWidget>

#include <functional>
#include <optional>

#include "foundation/ZUVAlert.h"

class ZUVUpdateSource {
public:
    static constexpr const char* environmentVariable = "ZUVO_UPDATE_INFO";
    static constexpr qint64 kMaxFileSize = 65536;

    // The process's source.
    static ZUVUpdateSource& shared();
    // This build's version.
    static QVersionNumber installedVersion();

    // Reads the file now and calls answered on the main queue with context
    // (not from inside this call) when it names a newer version; the answer is
    // kept in updateAvailable().
    void check(QObject* context, std::function<void()> answered);
    // The newer version found so far, or none.
    const std::optional<UpdateInfo>& updateAvailable() const { return answer; }
    // An answer as a check gives it: information at hand, newer or not.
    void setUpdateAvailable(std::optional<UpdateInfo> info) {
        answer = std::move(info);
        unavailable.clear();
    }
    // Why no update information is at hand (shown to the user), or empty once
    // a file has been read and judged. Until a check, no source is set up.
    const QString& whyUnavailable() const { return unavailable; }

    // The newer version that content announces over installed, or none; why
    // not, for a file that is not as described above, as the user reads it.
    static std::optional<UpdateInfo> parse(const QByteArray& content,
                                           const QVersionNumber& installed,
                                           QString* problem = nullptr);

private:
    std::optional<UpdateInfo> answer;
    QString unavailable = noSource();
    static QString noSource();
};

// Begins the update alert for info as a sheet on window; "Yes" logs
// "Open download link." and opens the address (http and https only).
void beginUpdateAlert(QWidget* window, const UpdateInfo& info);

// The update notice on the main window: nothing at all without update
// information, else the log line "An update is available." and the alert.
void checkUpdate(QWidget* mainWindow, const std::optional<UpdateInfo>& info);
