#pragma once
// The application object of both programs, and the theme it installs.
//
// Made first in main, before any other Qt object, and kept until main
// returns. Its constructor picks the style sheet by the device pixel ratio of
// the primary screen (read once):
//
//   ratio        main sheet                    optional sheet (appended after a LF)
//   <= 1.0       :/css/stylesheet.qss          :/assets/stylesheet.qss
//   1.0 .. 2.0   :/css/stylesheet.qss          :/assets/user@example.com
//   > 2.0        :/css/user@example.com        :/assets/user@example.com
//
// The sheets are read as Latin-1. Without a readable main sheet the
// application falls back to the Fusion style, the dark palette and a tool tip
// sheet. The programs carry no optional sheet; it is looked for all the same.

#include <QApplication>
#include <QIcon>
#include <QPalette>
#include <QString>
#include <string>

class QScreen;

class Application : public QApplication {
    Q_OBJECT

public:
    // argc by reference, as QApplication keeps it. The title (UTF-8) becomes
    // the application display name, unchanged, also when empty.
    Application(int& argc, char** argv, const std::string& title);
    ~Application() override;
};

namespace vorlance::ui {

// The fallback palette: dark greys with blue highlights.
QPalette make_dark_palette();

struct style_sheet_paths_t {
    QString main;
    QString optional;
};

// The two sheets for a device pixel ratio, as in the table above; each
// threshold is compared with "strictly greater than".
style_sheet_paths_t style_sheet_paths(double device_pixel_ratio);

// The ratio of a screen; 1.0 when there is none (a platform that reports no
// primary screen).
double screen_pixel_ratio(const QScreen* screen);

inline constexpr const char* fallback_style_name = "Fusion";
inline constexpr const char* fallback_tool_tip_sheet =
    "QToolTip { color: #ffffff; background-color: #2a82da; border: 1px solid white; }";
inline constexpr const char* application_icon_path = ":/icons/appicon.png";

// The program's window icon in the sizes 16, 32, 48, 64, 128, 256 and 512,
// each scaled smoothly from the image (aspect ratio kept). Null when the
// image cannot be loaded.
QIcon make_application_icon(const QString& image_path = application_icon_path);

// Makes that icon the window icon of the application; leaves the icon as it
// is when the image cannot be loaded.
void install_application_icon(const QString& image_path = application_icon_path);

}  // namespace vorlance::ui
