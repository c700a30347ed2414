// The window base, its spinner and fades, the site link, the page frame and
// its picture buttons, and the pictures they show.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QImageReader>
#include <QParallelAnimationGroup>
#include <QPointer>
#include <QPropertyAnimation>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QVBoxLayout>

#include <filesystem>

#include "ModalDriver.h"
#include "TestApplication.h"
#include "TestDir.h"
#include "UrlCatcher.h"
#include "vorlance/profile_fetcher/AppWidget.h"
#include "vorlance/profile_fetcher/WidgetLayer.h"

namespace vorlance::profile_fetcher {
namespace {

namespace fs = std::filesystem;
using testing::UrlCatcher;
using ui::testing::ModalDriver;
using ui::testing::TestApplication;
using ui::testing::texts_of;

// Exercises the widgets inside a running Qt application: a case builds a TestApplication, makes
// the widget on the stack, reads its properties back and, where behaviour matters, drives it with
// keys, clicks and waits that run the event loop. The functions that only build strings are
// checked without an application. Opened addresses are recorded by a UrlCatcher, which has to
// exist before the key or click that opens them. The fade cases share the SpinnerFades fixture and
// follow a fade through its animation group, found by name under the window, whose disappearance
// marks the fade's end.
constexpr const char* site = "https://www.example.com/profiles?from=sondrel";

// Looks only at direct children with the fade's object name. The group deletes itself when it
// stops, so null here also means that no fade is in progress.
QParallelAnimationGroup* spinner_group(QObject* owner) {
    return owner->findChild<QParallelAnimationGroup*>(spinner_animation_name, Qt::FindDirectChildrenOnly);
}

// True when a widget drew something other than one flat colour.
bool shows_a_picture(QWidget& widget) {
    // Renders the widget into an image and compares each pixel with the top left one, stopping at
    // the first that differs. The widget needs a size of at least one pixel, or there is no pixel
    // to compare with.
    const QImage image = widget.grab().toImage();
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != first) return true;
        }
    }
    return false;
}

TEST(Pictures, TheSpinnerIsAnAnimatedGifQtCanRead) {
    TestApplication app("Vorlance Profiles: test");
    // Qt loads the GIF reader as a plug-in at run time. Checked first, so that a missing plug-in
    // is not mistaken for a missing picture when the movie turns out invalid.
    ASSERT_TRUE(QImageReader::supportedImageFormats().contains("gif"))
        << "Qt's GIF reader plug-in is missing (Debian: libqt6gui6)";
    Spinner spinner("spinner.gif", 207, 30);
    QMovie* movie = spinner.movie();
    ASSERT_TRUE(movie->isValid()) << "the spinner is compiled in as :/images/spinner.gif";
    EXPECT_EQ(movie->frameCount(), 12);
    EXPECT_EQ(movie->scaledSize(), QSize(30, 30));
    // As a child of the spinner, the movie is destroyed together with it.
    EXPECT_EQ(movie->parent(), &spinner);
}

TEST(Spinner, FixedSizeMarginAndMovieStates) {
    TestApplication app("Vorlance Profiles: test");
    Spinner spinner("spinner.gif", 207, 30);
    EXPECT_EQ(spinner.minimumSize(), QSize(207, 30));
    EXPECT_EQ(spinner.maximumSize(), QSize(207, 30));
    // The left margin leaves 207 - 118 = 89 pixels of width for the picture, which is 30 wide.
    EXPECT_EQ(spinner.contentsMargins(), QMargins(118, 0, 0, 0));
    EXPECT_TRUE(spinner.testAttribute(Qt::WA_NoSystemBackground));
    // The qualified call asks the base label, so the movie the spinner hands out must be the one
    // the label paints.
    EXPECT_EQ(spinner.movie(), spinner.QLabel::movie());
    EXPECT_EQ(spinner.movieState(), QMovie::NotRunning) << "not started by its constructor";
    spinner.start();
    EXPECT_EQ(spinner.movieState(), QMovie::Running);
    // QMovie counts NotRunning as 0, Paused as 1 and Running as 2.
    EXPECT_EQ(int(spinner.movieState()), 2);
    spinner.stop();
    EXPECT_EQ(spinner.movieState(), QMovie::NotRunning);
}

TEST(FadeAnimation, AnimatesANewOpacityEffectThatReplacesTheOldOne) {
    TestApplication app("Vorlance Profiles: test");
    QWidget parent;
    // Declared after its parent so that it is destroyed first and leaves the parent's list of
    // children. In the other order the parent would delete an object that lives on the stack.
    QWidget target(&parent);
    // The widget takes ownership of the effect, so nothing here deletes it. The QPointer turns
    // null when the effect is destroyed, which is how the replacement is noticed below.
    QPointer<QGraphicsEffect> old = new QGraphicsOpacityEffect();
    target.setGraphicsEffect(old);

    // The animation comes back without a parent, so the caller owns it. The parent passed in goes
    // to the new effect instead.
    std::unique_ptr<QPropertyAnimation> fade(make_fade_animation(&target, 600, &parent, 1.0f, 0.0f));
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(target.graphicsEffect());
    ASSERT_NE(effect, nullptr);
    EXPECT_TRUE(old.isNull()) << "the previous effect is deleted";
    EXPECT_EQ(effect->parent(), &parent);
    // A new opacity effect starts at 0.7 by default, so 1.0 while the animation is still stopped
    // means the start value was applied beforehand. Without that the target would jump when the
    // fade starts.
    EXPECT_EQ(effect->opacity(), 1.0);
    EXPECT_EQ(fade->targetObject(), effect);
    EXPECT_EQ(fade->propertyName(), QByteArray("opacity"));
    EXPECT_EQ(fade->parent(), nullptr);
    EXPECT_EQ(fade->duration(), 600);
    EXPECT_EQ(fade->startValue(), QVariant(1.0f));
    EXPECT_EQ(fade->endValue(), QVariant(0.0f));
    // OutBack runs past the end value and then returns to it. The effect keeps its opacity between
    // 0 and 1, so the overshoot does not show: a fade from 1 to 0 reaches 0 early and stays there.
    EXPECT_EQ(fade->easingCurve().type(), QEasingCurve::OutBack);
    EXPECT_EQ(fade->state(), QAbstractAnimation::Stopped);
}

// --- the site link ----------------------------------------------------------

struct anchor_t {
    QString text;  // what the label shows
    // Stays empty when the text holds no anchor.
    QString href;
};

// Reads the label's rich text back through Qt's own document parser.
anchor_t read_anchor(const QString& rich_text) {
    QTextDocument document;
    document.setHtml(rich_text);
    anchor_t anchor;
    anchor.text = document.toPlainText();
    // A fragment is a run of characters with one format, so the anchor's address is found on the
    // fragment that carries it. With several anchors the last one would win.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isAnchor()) anchor.href = format.anchorHref();
        }
    }
    return anchor;
}

TEST(SiteLink, OneAnchorToTheAddressShowingItsHost) {
    struct Case {
        QString setting;
        QString shown;  // empty: no link at all
        QString href;
    };
    // In the third address the quote becomes %22 and the angle brackets %3C and %3E, while the
    // slash of the closing tag stays, giving %3C/b%3E at the end. The refused settings include one
    // with markup inside the host, where no valid host is left, and a mail address, which has no
    // host to show.
    const Case cases[] = {
        {site, "www.example.com", "https://www.example.com/profiles?from=sondrel"},
        {"  https://example.org  ", "example.org", "https://example.org"},
        // Markup in the address stays text: the host shown is escaped, the
        // address cannot close the attribute.
        {"https://example.com/\"><b>x</b>", "example.com", "https://example.com/%22%3E%3Cb%3Ex%3C/b%3E"},
        {"https://exa<b>mple.com/", "", ""},
        {"<b>site</b>", "", ""},
        {"", "", ""},
        {"mailto:someone", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting.toStdString());
        const QString text = site_link_text(c.setting);
        // A refused setting must give no text at all, not an anchor without an address, so there
        // is nothing to parse.
        if (c.shown.isEmpty()) {
            EXPECT_TRUE(text.isEmpty()) << text.toStdString();
            continue;
        }
        EXPECT_TRUE(text.contains("style=\"color: #ACDBF2; font-size: 11pt; outline: none;\"")) << text.toStdString();
        // Compared after parsing, so the result does not depend on how the markup escapes its
        // characters.
        const anchor_t anchor = read_anchor(text);
        EXPECT_EQ(anchor.text, c.shown);
        EXPECT_EQ(anchor.href, c.href);
    }
}

TEST(AppWidget, LinkLabelAndSpinnerAreMadeWithoutParent) {
    TestApplication app("Vorlance Profiles: test");
    AppWidget widget(site);
    EXPECT_EQ(QString(widget.metaObject()->className()), "AppWidget");
    EXPECT_EQ(widget.parentWidget(), nullptr);
    // Without a parent these two are windows of their own until a layout or setParent takes them
    // in. Showing the AppWidget alone does not show them.
    EXPECT_EQ(widget.spinner->parent(), nullptr);
    EXPECT_EQ(widget.site_link->parent(), nullptr);
    EXPECT_EQ(widget.spinner->size(), QSize(207, 30));

    QLabel& link = *widget.site_link;
    EXPECT_EQ(link.textFormat(), Qt::RichText);
    EXPECT_EQ(read_anchor(link.text()).text, "www.example.com");
    EXPECT_EQ(link.styleSheet(), "a:hover{text-decoration: underline;}");
    // These flags include keyboard access to links, which the Tab and Return keys in the next case
    // rely on.
    EXPECT_EQ(link.textInteractionFlags(), Qt::TextBrowserInteraction);
    // With this set, the label opens a link through QDesktopServices, where a UrlCatcher can
    // receive it.
    EXPECT_TRUE(link.openExternalLinks());
    EXPECT_EQ(link.frameStyle(), 0);
    // A property that was never set reads as an invalid variant, which converts to false, so this
    // passes only if it was set to true.
    EXPECT_TRUE(link.property("urls").toBool());
}

TEST(AppWidget, TheLinkLabelOpensTheSite) {
    TestApplication app("Vorlance Profiles: test");
    // Made before the link is activated, otherwise the Return key would start a real browser.
    UrlCatcher catcher;
    AppWidget widget(site);
    QLabel& link = *widget.site_link;
    // The label has no parent, so it has to be shown itself; showing the AppWidget would not bring
    // it up.
    link.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&link));
    // Keyboard: the label moves its focus to the anchor and activates it.
    link.setFocus();
    QTest::keyClick(&link, Qt::Key_Tab);
    QTest::keyClick(&link, Qt::Key_Return);
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened[0], QUrl(site));
}

TEST(AppWidget, ShowErrorShowsTitleAndMessageAsPlainText) {
    TestApplication app("Vorlance Profiles: test");
    AppWidget widget(site);
    // The first message holds tags and an entity that a rich text label would interpret and drop
    // from view. The second is a null string, for which the box must still appear.
    for (const QString& message : {QString("Profile list <b>failed</b> &amp; <a href=\"x\">more</a>"), QString()}) {
        SCOPED_TRACE(message.toStdString());
        ModalDriver driver;
        // Set up before showError is called, because the box is checked and closed from this
        // handler while that call is still running.
        driver.then([&](QWidget* box) {
            const auto texts = texts_of(box);
            EXPECT_EQ(texts.text, "Sondrel Error\n");
            EXPECT_EQ(texts.informative_text, message);
            for (QLabel* label : box->findChildren<QLabel*>()) {
                if (label->text() == message || label->text() == texts.text) {
                    EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
                }
            }
            ui::testing::press_close(box);
        });
        widget.showError(message, "Sondrel Error\n");
        EXPECT_EQ(driver.handled(), 1);
    }
}

// --- spinner show and hide -------------------------------------------------

class SpinnerFades : public ::testing::Test {
protected:
    // Members are made in this order and destroyed in reverse: a widget may exist only while the
    // application does, so app has to stay first.
    TestApplication app{"Vorlance Profiles: test"};
    AppWidget widget{site};
    QWidget* ok = new QWidget(&widget);
    QWidget* other = new QWidget(&widget);

    void SetUp() override {
        // The spinner is made without a parent and is put into the window here, so that its
        // visibility follows the window. The explicit hide is needed because showing a window also
        // shows the children that were not hidden explicitly.
        widget.spinner->setParent(&widget);
        widget.spinner->hide();
        widget.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    }
    double opacity(QWidget* w) const {
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
        // -1 lies outside the range of an opacity, so a widget without the effect cannot pass for
        // one faded out to 0.
        return effect ? effect->opacity() : -1;
    }
};

TEST_F(SpinnerFades, ShowFadesTheSpinnerInAndTheWidgetOut) {
    widget.showSpinner(ok, {other});
    QParallelAnimationGroup* group = spinner_group(&widget);
    ASSERT_NE(group, nullptr);
    // One animation brings the spinner in, the other takes `ok` out; `other` is only disabled, not
    // faded.
    EXPECT_EQ(group->animationCount(), 2);
    EXPECT_EQ(group->state(), QAbstractAnimation::Running);
    EXPECT_EQ(widget.spinner->movieState(), QMovie::Running);
    EXPECT_TRUE(widget.spinner->isVisible());
    EXPECT_FALSE(other->isEnabled());
    // Turns null when the group is deleted, so the wait below ends with the fade itself rather
    // than after a guessed time.
    QPointer<QParallelAnimationGroup> watch = group;
    ASSERT_TRUE(QTest::qWaitFor([&] { return watch.isNull(); }, 3000)) << "deleted when stopped";
    EXPECT_NEAR(opacity(ok), 0.0, 1e-6);
    EXPECT_NEAR(opacity(widget.spinner), 1.0, 1e-6);
    EXPECT_TRUE(ok->isVisible()) << "faded, never hidden";
}

TEST_F(SpinnerFades, ShowTwiceChangesNothing) {
    widget.showSpinner(ok, {});
    QParallelAnimationGroup* group = spinner_group(&widget);
    // The second call must leave its arguments alone: the null widget gets no fade and `other` is
    // not disabled.
    widget.showSpinner(nullptr, {other});
    EXPECT_EQ(spinner_group(&widget), group) << "the running fade is kept";
    EXPECT_TRUE(other->isEnabled()) << "the second list is not disabled";
}

TEST_F(SpinnerFades, HideWhileHiddenDoesNothing) {
    // Disabled beforehand, so that a call that wrongly enables the list would be noticed.
    other->setEnabled(false);
    widget.hideSpinner(ok, {other});
    EXPECT_EQ(spinner_group(&widget), nullptr);
    // Runs the event loop for a while, so that an effect arriving late, from a timer or a fade's
    // end, would show in the checks below.
    QTest::qWait(700);
    EXPECT_FALSE(other->isEnabled());
    EXPECT_FALSE(widget.spinner->isVisible());
}

TEST_F(SpinnerFades, HideEnablesTheListAndHidesTheSpinnerOnceTheFadesEnd) {
    widget.showSpinner(ok, {other});
    // Called while the fade-in is still running, so hiding must also work before the spinner has
    // fully appeared.
    widget.hideSpinner(ok, {other});
    EXPECT_EQ(widget.spinner->movieState(), QMovie::NotRunning) << "stopped at once";
    EXPECT_TRUE(widget.spinner->isVisible()) << "still fading out";
    // The list is enabled only when the fades end, so the user cannot use these widgets while the
    // spinner is still on screen.
    EXPECT_FALSE(other->isEnabled());
    // The wait processes events, and the animations advance only through them.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !widget.spinner->isVisible(); }, 3000));
    EXPECT_TRUE(other->isEnabled());
    EXPECT_NEAR(opacity(ok), 1.0, 1e-6);
    EXPECT_EQ(spinner_group(&widget), nullptr);
}

TEST_F(SpinnerFades, ShowWithinTheFadeOutDeletesItAndStartsOver) {
    widget.showSpinner(ok, {other});
    widget.hideSpinner(ok, {other});
    QPointer<QParallelAnimationGroup> fade_out = spinner_group(&widget);
    ASSERT_FALSE(fade_out.isNull());
    // Long enough for the fade-out to get under way, and short enough that it has not ended and
    // deleted its group by itself.
    QTest::qWait(100);
    // The list is empty, so this call disables nothing: if `other` is disabled at the end, that
    // still comes from the first call.
    widget.showSpinner(ok, {});
    // No events are processed between the call and this check, so the group must be deleted within
    // showSpinner itself, not later by the event loop.
    EXPECT_TRUE(fade_out.isNull()) << "the fade-out group is deleted";
    EXPECT_NE(spinner_group(&widget), nullptr);
    // Searches without a name and at all depths, so a leftover group would be counted too.
    EXPECT_EQ(widget.findChildren<QParallelAnimationGroup*>().size(), 1);
    EXPECT_EQ(widget.spinner->movieState(), QMovie::Running);
    // Gives a surviving fade-out the time to end, which would hide the spinner and enable `other`.
    QTest::qWait(800);
    EXPECT_TRUE(widget.spinner->isVisible());
    EXPECT_FALSE(other->isEnabled()) << "the deleted fade never enabled its list";
}

// --- the page frame -------------------------------------------------------

TEST(WidgetLayer, HeaderOverAnEmptyContentGrid) {
    TestApplication app("Vorlance Profiles: test");
    WidgetLayer layer(site);
    EXPECT_EQ(QString(layer.metaObject()->className()), "WidgetLayer");
    EXPECT_EQ(layer.layout(), layer.main_layout);
    EXPECT_EQ(layer.main_layout->contentsMargins(), QMargins(0, 0, 0, 0));
    EXPECT_EQ(layer.header_grid->contentsMargins(), QMargins(50, 25, 50, 10));
    EXPECT_EQ(layer.content_grid->contentsMargins(), QMargins(40, 20, 40, 0));
    EXPECT_EQ(layer.content_grid->count(), 0);

    // Header grid, a stretch, the content grid (50), a stretch (1).
    QVBoxLayout& main = *layer.main_layout;
    ASSERT_EQ(main.count(), 4);
    EXPECT_EQ(main.itemAt(0)->layout(), layer.header_grid);
    EXPECT_NE(main.itemAt(1)->spacerItem(), nullptr);
    EXPECT_EQ(main.itemAt(2)->layout(), layer.content_grid);
    EXPECT_NE(main.itemAt(3)->spacerItem(), nullptr);
    EXPECT_EQ(main.stretch(0), 0);
    EXPECT_EQ(main.stretch(1), 0);
    // Spare height is shared in the ratio 50 to 1 between the content and the stretch below it, so
    // the content takes nearly all of it.
    EXPECT_EQ(main.stretch(2), 50);
    EXPECT_EQ(main.stretch(3), 1);

    QGridLayout& header = *layer.header_grid;
    // Gives the row and column of a widget in the header. The widget must be in the grid: for
    // another one indexOf gives -1 and the numbers are not filled in.
    auto cell = [&](QWidget* w) {
        int row, column, rows, columns;
        header.getItemPosition(header.indexOf(w), &row, &column, &rows, &columns);
        return std::pair(row, column);
    };
    EXPECT_EQ(cell(layer.logo), std::pair(0, 0));
    EXPECT_EQ(cell(layer.site_button), std::pair(0, 2));
    // The button and the link share one cell, which a grid layout allows. Their alignments differ:
    // the button is centred vertically, the link has no vertical flag.
    EXPECT_EQ(cell(layer.site_link), std::pair(0, 2));
    EXPECT_EQ(header.itemAt(header.indexOf(layer.logo))->alignment(),
              Qt::AlignLeft | Qt::AlignHCenter | Qt::AlignVCenter);
    EXPECT_EQ(header.itemAt(header.indexOf(layer.site_button))->alignment(),
              Qt::AlignRight | Qt::AlignHCenter | Qt::AlignVCenter);
    EXPECT_EQ(header.itemAt(header.indexOf(layer.site_link))->alignment(), Qt::AlignRight | Qt::AlignHCenter);
    EXPECT_EQ(header.itemAtPosition(0, 1), nullptr);

    EXPECT_TRUE(layer.site_button->property("url").toBool());
    EXPECT_TRUE(layer.site_button->property("image").toBool());

    // The layout places its items once the window has a size and is shown, so the logo's geometry
    // is read only after that.
    layer.resize(720, 480);
    layer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&layer));
    EXPECT_LT(layer.logo->geometry().bottom(), 100) << "the header sits at the top";
}

TEST(WidgetLayer, SiteButtonWithoutPicturesKeepsItsSizeAndOpensTheSite) {
    TestApplication app("Vorlance Profiles: test");
    UrlCatcher catcher;
    // The test program's folder holds no site-button pictures.
    ASSERT_FALSE(fs::exists(QCoreApplication::applicationDirPath().toStdString() + "/open-site-button-normal.png"));
    WidgetLayer layer(site);
    layer.resize(720, 480);
    layer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&layer));
    // The size comes from the button, not from its pictures, so a missing picture does not make it
    // collapse.
    EXPECT_EQ(layer.site_button->size(), QSize(110, 28));
    QTest::mouseClick(layer.site_button, Qt::LeftButton);
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened[0], QUrl(site));
}

TEST(WidgetLayer, SiteButtonOpensNothingWithoutASite) {
    TestApplication app("Vorlance Profiles: test");
    UrlCatcher catcher;
    WidgetLayer layer("");
    layer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&layer));
    // The button can still be clicked without a site; the click must simply end without opening an
    // address.
    QTest::mouseClick(layer.site_button, Qt::LeftButton);
    EXPECT_TRUE(catcher.opened.isEmpty());
    EXPECT_TRUE(layer.site_link->text().isEmpty());
}

TEST(WidgetLayer, TheLogoShowsItsPictureAndTakesNoClick) {
    TestApplication app("Vorlance Profiles: test");
    WidgetLayer layer(site);
    LogoButton& logo = *layer.logo;
    // A disabled widget drops mouse events, which is why the click below sends no signal.
    EXPECT_FALSE(logo.isEnabled());
    EXPECT_TRUE(logo.property("image").toBool());
    // Equal minimum and maximum sizes keep the layout from stretching the picture.
    EXPECT_EQ(logo.minimumSize(), QSize(207, 50));
    EXPECT_EQ(logo.maximumSize(), QSize(207, 50));
    EXPECT_EQ(logo.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(logo.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    layer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&layer));
    EXPECT_TRUE(shows_a_picture(logo)) << ":/images/logo.png is compiled in";
    QSignalSpy clicked(&logo, &QAbstractButton::clicked);
    QTest::mouseClick(&logo, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 0);

    logo.setImage("logo", 100, 24);
    // The logo was held at 207 by 50 from both sides, so it can only reach 100 by 24 if setImage
    // moves both limits.
    EXPECT_EQ(logo.size(), QSize(100, 24));
}

TEST(ImageButton, PicturesInAFolderWithBlanksQuotesAndParentheses) {
    TestApplication app("Vorlance Profiles: test");
    // The program's pictures, copied into folders whose names would end an
    // unquoted url() early.
    const fs::path root = vorlance::testing::fresh_test_dir();
    // The names hold blanks, parentheses, a quote and a backslash, each with a meaning in a style
    // sheet; the last name has none of them and serves as the comparison.
    for (const char* name : {"Program Files (x86)", "close)paren", "quote\"d", "back\\slash", "plain"}) {
        SCOPED_TRACE(name);
        const fs::path folder = root / name;
        fs::create_directories(folder);
        for (const char* state : {"normal", "pressed", "hover"}) {
            const std::string file = std::string("open-site-button-") + state + ".png";
            fs::copy_file(fs::path(VORLANCE_TEST_SONDREL_DIR) / file, folder / file);
        }
        ImageButton with(QStringLiteral("open-site-button"), 110, 28, QString::fromStdString(folder.string()));
        // This folder is never created, so the button has no pictures to load. The contrast with
        // the other button shows that what is drawn there comes from the folder's files.
        ImageButton without(QStringLiteral("open-site-button"), 110, 28,
                            QString::fromStdString((root / "none").string()));
        for (ImageButton* button : {&with, &without}) {
            button->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(button));
            EXPECT_EQ(button->size(), QSize(110, 28));
            EXPECT_TRUE(button->property("image").toBool());
        }
        EXPECT_TRUE(shows_a_picture(with));
        EXPECT_FALSE(shows_a_picture(without));
    }
}

TEST(ImageButton, StyleSheetQuotesEveryUrl) {
    // Inside the quotes, blanks and parentheses stay as they are, while a quote and a backslash
    // each get a backslash in front: a"b\c.png becomes a\"b\\c.png.
    EXPECT_EQ(style_sheet_url("C:/Program Files (x86)/a\"b\\c.png"), "url(\"C:/Program Files (x86)/a\\\"b\\\\c.png\")");
    // The argument is the path without the state and the extension: "-normal.png", "-pressed.png"
    // and "-hover.png" are added to it. A button being pressed is usually also under the pointer,
    // so the hover rule excludes the pressed state; coming last, it would otherwise replace the
    // pressed picture.
    EXPECT_EQ(image_button_style_sheet("/opt/vorlance/open-site-button"),
              "*{border-image: url(\"/opt/vorlance/open-site-button-normal.png\") 0 0 0 0 scratch;} "
              ":pressed{border-image: url(\"/opt/vorlance/open-site-button-pressed.png\") 0 0 0 0 scratch;}"
              ":hover:!pressed{border-image: url(\"/opt/vorlance/open-site-button-hover.png\") 0 0 0 0 scratch;}");
}

}  // namespace
}  // namespace vorlance::profile_fetcher
