#pragma once
// The page frame of Sondrel's window: a header with the product logo on the
// left and the maker's web site on the right (a picture button and the link
// label share that place), and below it an empty content grid that
// subclasses fill.

#include <QPushButton>
#include <QString>

#include "vorlance/profile_fetcher/AppWidget.h"

class QGridLayout;
class QVBoxLayout;

// A button drawn entirely by three pictures beside the program:
// <name>-normal.png, <name>-pressed.png and <name>-hover.png. Without them it
// is an empty area of its size that still takes clicks.
class ImageButton : public QPushButton {
public:
    // folder: where the pictures are; empty means the program's folder.
    ImageButton(const QString& image_name, int width, int height, const QString& folder = QString());
};

// A compiled-in picture (":/images/<name>.png") on a disabled button of a
// fixed size: it shows the picture and takes no clicks.
class LogoButton : public QPushButton {
public:
    LogoButton(const QString& image_name, int width, int height);
    void setImage(const QString& image_name, int width, int height);

private:
    int width_ = 0;
    int height_ = 0;
};

class WidgetLayer : public AppWidget {
    Q_OBJECT

public:
    WidgetLayer(const QString& site_url, QWidget* parent = nullptr);

    // Opens the site address in the user's browser; nothing when it names no host.
    void open_site();

    QGridLayout* content_grid;  // rows added by subclasses
    QVBoxLayout* main_layout;
    ImageButton* site_button;
    LogoButton* logo;
    QGridLayout* header_grid;
};

namespace vorlance::profile_fetcher {

// A style sheet url() argument: the path in double quotes with backslashes
// and quotes escaped, so blanks, parentheses and quotes in a folder name
// cannot end it early.
QString style_sheet_url(const QString& path);

// The image button's sheet for pictures named <prefix>-normal.png, ...
QString image_button_style_sheet(const QString& prefix);

}  // namespace vorlance::profile_fetcher
