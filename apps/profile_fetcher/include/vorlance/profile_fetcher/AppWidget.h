#pragma once
// The base of Sondrel's window widgets: a busy spinner that fades in and out
// against another widget, a link label to the maker's web site, and the
// modal error box.
//
// The widget classes of Sondrel live in the global namespace, like the kit's
// Application, so that their meta-objects carry the bare class names
// ("AppWidget", "WidgetLayer", "ProgressWidget", "FetcherWidget") that style
// sheets and qobject_cast-free lookups select by.
//
//   showSpinner(ok, {})   the spinner fades in over 300 ms and starts turning,
//                         `ok` fades out over 600 ms (it keeps its place)
//   hideSpinner(ok, {})   the reverse; the spinner is hidden once the fades end
//
// Texts that come from outside (error messages, profile names) are shown as
// plain text: markup in them appears literally.

#include <QLabel>
#include <QList>
#include <QMovie>
#include <QString>
#include <QUrl>
#include <QWidget>

class QPropertyAnimation;

// The animated busy indicator: a label showing a compiled-in movie, square
// and as high as the label, started and stopped by its owner.
class Spinner : public QLabel {
public:
    // The movie ":/images/<image_name>", not started; the label's size is
    // fixed at width x height.
    Spinner(const QString& image_name, int width, int height);

    QMovie::MovieState movieState() const { return movie_->state(); }
    void start() { movie_->start(); }
    void stop() { movie_->stop(); }
    QMovie* movie() const { return movie_; }

private:
    QMovie* movie_;  // a child of the label
};

class AppWidget : public QWidget {
    Q_OBJECT

public:
    // site_url: the maker's web site address (a setting); the link label shows
    // its host name and is empty when the address names no host.
    explicit AppWidget(const QString& site_url, QWidget* parent = nullptr);
    ~AppWidget() override;

    // A modal alert box with the title as its text and the message as its
    // informative text, both shown as plain text; returns once it is closed.
    void showError(const QString& message, const QString& title);

    // Fades `fade_out` (may be null) out and the spinner in, disables the
    // listed widgets and starts the movie; nothing when the movie runs already.
    void showSpinner(QWidget* fade_out, const QList<QWidget*>& disable);
    // Fades `fade_in` (may be null) in and the spinner out, stops the movie and,
    // once the fades end, enables the listed widgets and hides the spinner;
    // nothing when the movie is not running.
    void hideSpinner(QWidget* fade_in, const QList<QWidget*>& enable);
    // Deletes the running fade group, if any; its widgets are not enabled by it.
    void removeSpinnerAnimations();

    // Both made without parent; subclasses place them in their layouts. The
    // ones left unplaced are deleted with this widget.
    Spinner* spinner;
    QLabel* site_link;

protected:
    const QString site_url_;
};

namespace vorlance::profile_fetcher {

// The object name of the spinner's fade group; at most one exists at a time.
inline constexpr const char* spinner_animation_name = "appWidgetSpinnerAnimation";

// Installs a new opacity effect (opacity 1.0, a child of `parent`) on the
// widget, replacing its previous effect, and returns an unstarted animation of
// that effect's opacity from `start` to `end` with an OutBack curve. The
// caller adds it to an animation group, which then owns it.
QPropertyAnimation* make_fade_animation(QWidget* widget, int duration_ms, QObject* parent, float start, float end);

// The site address parsed tolerantly; an invalid URL when the text names no host.
QUrl parse_site_url(const QString& site_url);

// The link label's rich text: one anchor to the address with the host name as
// its text, both escaped; empty when the address names no host.
QString site_link_text(const QString& site_url);

}  // namespace vorlance::profile_fetcher
