// The application object: which sheets it installs for which pixel ratio,
// the fallback theme, the display name and the compiled-in resources.
#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QRegularExpression>
#include <QResource>
#include <QScreen>
#include <QStyle>
#include <cstdlib>

#include "TestApplication.h"
#include "vorlance/ui/Application.h"
#include "vorlance/ui/StyleClass.h"

// The resource initialisers the build generates for the kit's style sheets.
static void remove_style_sheet_resources() {
    Q_CLEANUP_RESOURCE(vorlance_ui_style_sheets);
}
static void restore_style_sheet_resources() {
    Q_INIT_RESOURCE(vorlance_ui_style_sheets);
}

namespace vorlance::ui {
namespace {

using testing::TestApplication;

QString resource_text(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return QString::fromLatin1(file.readAll());
}

TEST(StyleSheetChoice, ThresholdsAreStrictlyGreaterThan) {
    struct Case {
        double ratio;
        const char* main;
        const char* optional;
    };
    const Case cases[] = {
        {0.5, ":/css/stylesheet.qss", ":/assets/stylesheet.qss"},
        {1.0, ":/css/stylesheet.qss", ":/assets/stylesheet.qss"},
        {1.0001, ":/css/stylesheet.qss", ":/assets/user@example.com"},
        {1.5, ":/css/stylesheet.qss", ":/assets/user@example.com"},
        {2.0, ":/css/stylesheet.qss", ":/assets/user@example.com"},
        {2.0001, ":/css/user@example.com", ":/assets/user@example.com"},
        {3.0, ":/css/user@example.com", ":/assets/user@example.com"},
    };
    for (const Case& c : cases) {
        const style_sheet_paths_t paths = style_sheet_paths(c.ratio);
        EXPECT_EQ(paths.main.toStdString(), c.main) << c.ratio;
        EXPECT_EQ(paths.optional.toStdString(), c.optional) << c.ratio;
    }
    // A platform without a primary screen counts as ratio 1.
    EXPECT_EQ(screen_pixel_ratio(nullptr), 1.0);
}

TEST(ApplicationObject, InstallsTheMainSheetAtRatioOne) {
    TestApplication app("Vorlance LUT Generator");
    ASSERT_EQ(screen_pixel_ratio(QGuiApplication::primaryScreen()), 1.0);
    EXPECT_STREQ(app.get().metaObject()->className(), "Application");
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), "Vorlance LUT Generator");
    // No optional sheet in the programs: the main sheet alone, unchanged.
    EXPECT_EQ(app.get().styleSheet(), resource_text(":/css/stylesheet.qss"));
    // With the main sheet the fallback palette is never installed.
    EXPECT_NE(QApplication::palette().color(QPalette::Active, QPalette::Base), QColor(43, 43, 43));
    EXPECT_FALSE(QApplication::windowIcon().isNull());
}

TEST(ApplicationObject, TitlesAreTakenAsUtf8AndEmptyStaysEmpty) {
    {
        TestApplication app("");
        EXPECT_EQ(QGuiApplication::applicationDisplayName(), "");
    }
    TestApplication app("Tavrel Ae/Pr \xe2\x80\x93 Profiles");
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QString::fromUtf8("Tavrel Ae/Pr \u2013 Profiles"));
}

TEST(ApplicationObject, HighDensityScreensGetTheSecondSheet) {
    qputenv("QT_SCALE_FACTOR", "2.5");
    {
        TestApplication app;
        EXPECT_DOUBLE_EQ(screen_pixel_ratio(QGuiApplication::primaryScreen()), 2.5);
        EXPECT_EQ(app.get().styleSheet(), resource_text(":/css/user@example.com"));
    }
    qunsetenv("QT_SCALE_FACTOR");
}

TEST(ApplicationObject, AnOptionalSheetIsAppendedAsLatin1) {
    ASSERT_TRUE(QResource::registerResource(VORLANCE_TEST_OPTIONAL_SHEET_RCC));
    {
        TestApplication app;
        QFile raw(VORLANCE_TEST_OPTIONAL_SHEET);
        ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
        const QByteArray bytes = raw.readAll();
        ASSERT_TRUE(bytes.contains('\xe9'));
        // Each byte one character: 0xE9 is U+00E9, not the start of a UTF-8 sequence.
        EXPECT_EQ(app.get().styleSheet(),
                  resource_text(":/css/stylesheet.qss") + QLatin1Char('\n') + QString::fromLatin1(bytes));
        EXPECT_TRUE(app.get().styleSheet().contains(QString::fromUtf8("caf\u00e9 cr\u00e8me")));
    }
    QResource::unregisterResource(VORLANCE_TEST_OPTIONAL_SHEET_RCC);
}

TEST(ApplicationObject, WithoutTheMainSheetFallsBackToTheDarkTheme) {
    remove_style_sheet_resources();
    {
        TestApplication app;
        // The style itself hides behind the style sheet engine; its palette shows.
        EXPECT_EQ(app.get().styleSheet(), fallback_tool_tip_sheet);
        const QPalette p = QApplication::palette();
        EXPECT_EQ(p.color(QPalette::Active, QPalette::Window), QColor(53, 53, 53));
        EXPECT_EQ(p.color(QPalette::Inactive, QPalette::ButtonText), QColor(53, 53, 53));
        EXPECT_EQ(p.color(QPalette::Active, QPalette::ButtonText), QColor(227, 227, 227));
    }
    restore_style_sheet_resources();
    EXPECT_TRUE(QFile::exists(":/css/stylesheet.qss"));
}

TEST(DarkPalette, EveryRoleInEveryGroup) {
    struct Row {
        QPalette::ColorRole role;
        QColor colour;
    };
    const Row rows[] = {
        {QPalette::Base, {43, 43, 43}},           {QPalette::Window, {53, 53, 53}},
        {QPalette::WindowText, {227, 227, 227}},  {QPalette::AlternateBase, {53, 53, 53}},
        {QPalette::ToolTipBase, {227, 227, 227}}, {QPalette::ToolTipText, {227, 227, 227}},
        {QPalette::Text, {227, 227, 227}},        {QPalette::Button, {53, 53, 53}},
        {QPalette::BrightText, {255, 0, 0}},      {QPalette::Link, {42, 130, 218}},
        {QPalette::Highlight, {42, 130, 218}},    {QPalette::HighlightedText, {0, 0, 0}},
    };
    const QPalette palette = make_dark_palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Disabled, QPalette::Inactive}) {
        for (const Row& row : rows) {
            EXPECT_EQ(palette.color(group, row.role), row.colour) << int(group) << " " << int(row.role);
            EXPECT_EQ(palette.brush(group, row.role).style(), Qt::SolidPattern);
        }
    }
    // ButtonText: light but in the Inactive group.
    EXPECT_EQ(palette.color(QPalette::Active, QPalette::ButtonText), QColor(227, 227, 227));
    EXPECT_EQ(palette.color(QPalette::Disabled, QPalette::ButtonText), QColor(227, 227, 227));
    EXPECT_EQ(palette.color(QPalette::Inactive, QPalette::ButtonText), QColor(53, 53, 53));
    // No other role is touched: it stays what a default palette holds.
    EXPECT_EQ(palette.color(QPalette::Active, QPalette::Shadow), QPalette().color(QPalette::Active, QPalette::Shadow));
}

// Every image a compiled-in sheet names is compiled in, and the two sheets
// differ only where the high-density one says so.
TEST(Resources, TheSheetsAndTheirImages) {
    TestApplication app;
    const QString main = resource_text(":/css/stylesheet.qss");
    const QString dense = resource_text(":/css/user@example.com");
    ASSERT_GT(main.size(), 3000);
    const QRegularExpression url(R"(url\((:[^)]+)\))");
    int images = 0;
    for (const QString& sheet : {main, dense}) {
        for (auto it = url.globalMatch(sheet); it.hasNext();) {
            const QString path = it.next().captured(1);
            EXPECT_FALSE(QImage(path).isNull()) << path.toStdString();
            ++images;
        }
    }
    EXPECT_EQ(images, 10 + 9);  // ten radio indicator rules; one disabled rule in the dense sheet
    EXPECT_TRUE(main.contains("url(:/icons/controls/RadioOnFocus.png)"));
    EXPECT_FALSE(dense.contains("url(:/icons/controls/RadioOnFocus.png)"));
    EXPECT_TRUE(main.contains("font-size: 16px;") && dense.contains("font-size: 14px;"));
    EXPECT_TRUE(dense.contains("border: transparent;") && main.contains("border: none;"));

    const QImage icon(application_icon_path);
    EXPECT_EQ(icon.size(), QSize(1024, 1024));
    EXPECT_TRUE(icon.hasAlphaChannel());
    for (const char* arrow : {":/icons/controls/ArrowDown.png", ":/icons/controls/ArrowRight.png"}) {
        EXPECT_EQ(QImage(arrow).size(), QSize(10, 10)) << arrow;
    }
    // The base sheet names the compiled-in control images it shares with the header.
    EXPECT_TRUE(base_style_sheet().contains("url(:/icons/controls/ResetButton.png)"));
    EXPECT_FALSE(QImage(":/icons/controls/ResetButton.png").isNull());
    EXPECT_FALSE(QImage(":/icons/controls/CheckBoxOn.png").isNull());
}

// Each program compiles in its own icon; the tests link the generator's
// Pellara icon, so both are checked as the generator wrote them.
TEST(ApplicationIcon, EachProgramHasItsOwn1024PixelIcon) {
    const QImage pellara(VORLANCE_TEST_UI_IMAGES "/icons/appicon_pellara.png");
    const QImage sondrel(VORLANCE_TEST_UI_IMAGES "/icons/appicon_sondrel.png");
    for (const QImage* icon : {&pellara, &sondrel}) {
        EXPECT_EQ(icon->size(), QSize(1024, 1024));
        EXPECT_TRUE(icon->hasAlphaChannel());
        EXPECT_EQ(qAlpha(icon->pixel(0, 0)), 0) << "a rounded tile on a transparent square";
        EXPECT_EQ(qAlpha(icon->pixel(512, 512)), 255);
    }
    EXPECT_NE(pellara, sondrel);
    EXPECT_EQ(QImage(application_icon_path).convertToFormat(QImage::Format_ARGB32),
              pellara.convertToFormat(QImage::Format_ARGB32));
}

TEST(ApplicationIcon, SevenSizesFromTheCompiledInImage) {
    TestApplication app;
    const QIcon icon = make_application_icon();
    QList<QSize> expected;
    for (int s : {16, 32, 48, 64, 128, 256, 512}) expected.append(QSize(s, s));
    EXPECT_EQ(icon.availableSizes(), expected);
    EXPECT_TRUE(make_application_icon(":/icons/none.png").isNull());

    const QIcon before = QApplication::windowIcon();
    install_application_icon(":/icons/none.png");  // an image that cannot be loaded changes nothing
    EXPECT_EQ(QApplication::windowIcon().cacheKey(), before.cacheKey());
    install_application_icon();
    EXPECT_EQ(QApplication::windowIcon().availableSizes(), expected);
}

}  // namespace
}  // namespace vorlance::ui
