// A text that opens its web address when clicked (http and https only).
#pragma once

#include <QLabel>
#include <QUrl>

class ZUVURLTextField : public QLabel {
    Q_OBJECT

public:
    using QLabel::QLabel;

    // An empty address is none: a click then does nothing.
    QUrl url() const { return address; }
    void setUrl(const QUrl& url) { address = url; }

protected:
    // Opens the address on the release of the left button; the label's own
    // handling of the release is left out.
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QUrl address;
};
