/*
 * Builds the frame of a window: a header row with the logo and the way to the site above an empty
 * content grid. The buttons draw themselves through style sheets made here from image paths, which
 * pass through one escaping helper. A released site button leads to open_site, which hands the
 * parsed address to the desktop. Widgets and inner layouts start without a parent and are adopted
 * once the main layout is set on the window.
 */
#include "vorlance/profile_fetcher/WidgetLayer.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QGridLayout>
#include <QVBoxLayout>

namespace vorlance::profile_fetcher {

QString style_sheet_url(const QString& path) {
    QString escaped = path;
    // Backslashes go first: a"b becomes a\"b, while the other order would double the new backslash
    // and let the quote end the string early.
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QStringLiteral("url(\"") + escaped + QStringLiteral("\")");
}

QString image_button_style_sheet(const QString& prefix) {
    return QStringLiteral("*{border-image: ") + style_sheet_url(prefix + QStringLiteral("-normal.png")) +
           QStringLiteral(" 0 0 0 0 scratch;} :pressed{border-image: ") +
           style_sheet_url(prefix + QStringLiteral("-pressed.png")) +
           QStringLiteral(" 0 0 0 0 scratch;}:hover:!pressed{border-image: ") +
           style_sheet_url(prefix + QStringLiteral("-hover.png")) + QStringLiteral(" 0 0 0 0 scratch;}");
}

}  // namespace vorlance::profile_fetcher

using namespace vorlance::profile_fetcher;

ImageButton::ImageButton(const QString& image_name, int width, int height, const QString& folder)
    : QPushButton(nullptr) {
    // With no folder given, the three state images are read from disk beside the executable,
    // unlike the logo, which comes from the compiled-in resources.
    const QString base = folder.isEmpty() ? QCoreApplication::applicationDirPath() : folder;
    setStyleSheet(image_button_style_sheet(base + QLatin1Char('/') + image_name));
    setMaximumSize(width, height);
    setMinimumSize(width, height);
    setProperty("image", true);
}

LogoButton::LogoButton(const QString& image_name, int width, int height) : QPushButton(nullptr) {
    setImage(image_name, width, height);
    setEnabled(false);
    setProperty("image", true);
}

void LogoButton::setImage(const QString& image_name, int width, int height) {
    width_ = width;
    height_ = height;
    setStyleSheet(QStringLiteral("*{border-image: ") +
                  style_sheet_url(QStringLiteral(":/images/") + image_name + QStringLiteral(".png")) +
                  QStringLiteral(" 0 0 0 0 stretch stretch;} "));
    setFixedSize(width_, height_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

WidgetLayer::WidgetLayer(const QString& site_url, QWidget* parent)
    : AppWidget(site_url, parent),
      content_grid(new QGridLayout()),
      main_layout(new QVBoxLayout()),
      site_button(new ImageButton(QStringLiteral("open-site-button"), 110, 28)),
      logo(new LogoButton(QStringLiteral("logo"), 207, 50)),
      header_grid(new QGridLayout()) {
    main_layout->setContentsMargins(0, 0, 0, 0);
    header_grid->setContentsMargins(50, 25, 50, 10);
    content_grid->setContentsMargins(40, 20, 40, 0);

    site_button->setProperty("url", true);

    header_grid->addWidget(logo, 0, 0, Qt::AlignLeft | Qt::AlignHCenter | Qt::AlignVCenter);
    header_grid->addWidget(site_button, 0, 2, Qt::AlignRight | Qt::AlignHCenter | Qt::AlignVCenter);
    header_grid->addWidget(site_link, 0, 2, Qt::AlignRight | Qt::AlignHCenter);

    main_layout->addLayout(header_grid, 0);
    main_layout->addStretch(0);
    // Spare height is shared 50 to 1 between the content grid and the stretch below it; the header
    // has factor 0.
    main_layout->addLayout(content_grid, 50);
    main_layout->addStretch(1);
    setLayout(main_layout);

    // The button is also the context object, so the connection ends with it, and the lambda runs
    // inside the emission of released.
    connect(
        site_button, &QPushButton::released, site_button, [this] { open_site(); }, Qt::DirectConnection);
}

void WidgetLayer::open_site() {
    // An address that doesn't parse to a valid URL makes the click do nothing.
    const QUrl url = parse_site_url(site_url_);
    if (url.isValid()) QDesktopServices::openUrl(url);
}
