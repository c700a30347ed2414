/*
 * Sets up the look of the program while the QApplication base is already running, because screens
 * and pixmaps need a live application object. The constructor takes the display name, asks the
 * helpers for the screen's ratio and the matching sheet paths, and then applies either the sheets
 * or the whole fallback theme, never a mix. It sets a window icon last. The helpers keep no state,
 * and install_application_icon is a separate step that the constructor does not run.
 */
#include "vorlance/ui/Application.h"

#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <optional>

namespace {

// The whole file as Latin-1 (each byte one character); nothing when it cannot
// be opened (an empty file is an empty sheet).
std::optional<QString> read_latin1(const QString& path) {
    // An unreadable main sheet brings in the fallback theme, while one that opens but is empty
    // still counts as found and suppresses it.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return QString::fromLatin1(file.readAll());
}

}  // namespace

Application::Application(int& argc, char** argv, const std::string& title) : QApplication(argc, argv) {
    using namespace vorlance::ui;
    // The explicit length keeps a title with an embedded zero byte whole.
    setApplicationDisplayName(QString::fromUtf8(title.data(), qsizetype(title.size())));

    const style_sheet_paths_t paths = style_sheet_paths(screen_pixel_ratio(QGuiApplication::primaryScreen()));
    if (std::optional<QString> sheet = read_latin1(paths.main)) {
        // The optional sheet is read only after the main one and is never used alone. Its rules
        // come later, so they win over main rules of equal specificity.
        if (const std::optional<QString> optional = read_latin1(paths.optional))
            *sheet += QLatin1Char('\n') + *optional;
        setStyleSheet(*sheet);
    } else {
        // setStyle takes ownership of the style. Switching the style can reset the palette, so the
        // palette is set after it.
        if (QStyle* fusion = QStyleFactory::create(QString::fromLatin1(fallback_style_name))) setStyle(fusion);
        setPalette(make_dark_palette());
        setStyleSheet(QString::fromLatin1(fallback_tool_tip_sheet));
    }

    QIcon icon(QString::fromLatin1(application_icon_path));
    if (icon.isNull()) icon = QIcon(QStringLiteral(":/icons/appicon.icns"));
    if (!icon.isNull()) setWindowIcon(icon);
}

Application::~Application() = default;

namespace vorlance::ui {

QPalette make_dark_palette() {
    QPalette palette;
    const QColor base(43, 43, 43), window(53, 53, 53), light(227, 227, 227), blue(42, 130, 218);
    // Without a group, setColor sets the Active, Disabled and Inactive groups alike.
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, light);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::ToolTipBase, light);
    palette.setColor(QPalette::ToolTipText, light);
    palette.setColor(QPalette::Text, light);
    palette.setColor(QPalette::Button, window);
    palette.setColor(QPalette::ButtonText, light);
    palette.setColor(QPalette::BrightText, QColor(255, 0, 0));
    palette.setColor(QPalette::Link, blue);
    palette.setColor(QPalette::Highlight, blue);
    palette.setColor(QPalette::HighlightedText, QColor(0, 0, 0));
    // This must follow the ungrouped ButtonText call above, which would overwrite the Inactive
    // entry.
    palette.setColor(QPalette::Inactive, QPalette::ButtonText, window);
    return palette;
}

// The two thresholds are independent: a ratio of 1.5 or exactly 2.0 takes the standard main sheet
// together with the other optional one.
style_sheet_paths_t style_sheet_paths(double device_pixel_ratio) {
    style_sheet_paths_t paths;
    paths.main =
        device_pixel_ratio > 2.0 ? QStringLiteral(":/css/user@example.com") : QStringLiteral(":/css/stylesheet.qss");
    paths.optional = device_pixel_ratio > 1.0 ? QStringLiteral(":/assets/user@example.com")
                                              : QStringLiteral(":/assets/stylesheet.qss");
    return paths;
}

double screen_pixel_ratio(const QScreen* screen) {
    return screen ? screen->devicePixelRatio() : 1.0;
}

QIcon make_application_icon(const QString& image_path) {
    const QPixmap image(image_path);
    if (image.isNull()) return QIcon();
    QIcon icon;
    // Each size is scaled from the loaded image, not from the previous size, so losses do not add
    // up. A 1024 x 512 image gives 64 x 32 at size 64; an image smaller than a size is enlarged.
    for (int size : {16, 32, 48, 64, 128, 256, 512}) {
        icon.addPixmap(image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation), QIcon::Normal,
                       QIcon::Off);
    }
    return icon;
}

void install_application_icon(const QString& image_path) {
    const QIcon icon = make_application_icon(image_path);
    if (!icon.isNull()) QApplication::setWindowIcon(icon);
}

}  // namespace vorlance::ui
