#pragma once
// Catches the addresses the code under test opens in a browser: while one
// exists, QDesktopServices hands every http and https address to it instead of
// starting a browser.

#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QUrl>

namespace vorlance::profile_fetcher::testing {

class UrlCatcher : public QObject {
    Q_OBJECT

public:
    UrlCatcher() {
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
    }
    ~UrlCatcher() override {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    }

    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened.append(url); }
};

}  // namespace vorlance::profile_fetcher::testing
