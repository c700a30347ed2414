/*
 * Gives a window a site link, an error box and a spinner that fades in while another widget fades
 * out, and back. Showing and hiding each build a named animation group from make_fade_animation,
 * after deleting a group left by an earlier call. The state of the spinner's movie decides whether
 * a call acts, so a repeated show or hide is ignored. Spinner and link start without a parent; the
 * destructor deletes them if nothing placed them.
 */
#include "vorlance/profile_fetcher/AppWidget.h"

#include <QGraphicsOpacityEffect>
#include <QParallelAnimationGroup>
#include <QPointer>
#include <QPropertyAnimation>

#include <algorithm>

#include "vorlance/ui/AlertBox.h"

namespace vorlance::profile_fetcher {

// Installing the new effect deletes the widget's previous one, so an older fade loses its target.
// The returned animation has no parent; adding it to a group passes on its ownership.
QPropertyAnimation* make_fade_animation(QWidget* widget, int duration_ms, QObject* parent, float start, float end) {
    auto* effect = new QGraphicsOpacityEffect(parent);
    effect->setOpacity(1.0);
    widget->setGraphicsEffect(effect);
    auto* animation = new QPropertyAnimation(effect, "opacity");
    animation->setDuration(duration_ms);
    animation->setStartValue(start);
    animation->setEndValue(end);
    // OutBack runs past the end value before it settles, and the effect clamps opacity to 0
    // through 1, so a fade from 0 to 1 is fully opaque before its time is up.
    animation->setEasingCurve(QEasingCurve::OutBack);
    return animation;
}

// A bare host name without a scheme parses as a path: its host is empty, and the result is the
// invalid QUrl that site_link_text tests for.
QUrl parse_site_url(const QString& site_url) {
    QUrl url(site_url.trimmed(), QUrl::TolerantMode);
    if (!url.isValid() || url.host().isEmpty()) return QUrl();
    return url;
}

QString site_link_text(const QString& site_url) {
    const QUrl url = parse_site_url(site_url);
    if (!url.isValid()) return QString();
    // Both values go in with one arg call. In a chain of two, a "%2F" within the encoded address
    // would be taken for the second place marker.
    return QStringLiteral("<a href=\"%1\" style=\"color: #ACDBF2; font-size: 11pt; outline: none;\">%2</a>")
        .arg(url.toString(QUrl::FullyEncoded).toHtmlEscaped(), url.host().toHtmlEscaped());
}

}  // namespace vorlance::profile_fetcher

using namespace vorlance::profile_fetcher;

Spinner::Spinner(const QString& image_name, int width, int height) : QLabel(nullptr) {
    movie_ = new QMovie(QStringLiteral(":/images/") + image_name, QByteArray(), this);
    const int side = std::min(width, height);
    movie_->setScaledSize(QSize(side, side));
    setAttribute(Qt::WA_NoSystemBackground);
    setMaximumSize(width, height);
    setMinimumSize(width, height);
    setMovie(movie_);
    // The movie sits right of the label's middle: for 207 x 30 that is 118.
    const int left = int(movie_->scaledSize().width() * 0.5 + this->width() * 0.5);
    setContentsMargins(left, 0, 0, 0);
}

AppWidget::AppWidget(const QString& site_url, QWidget* parent)
    : QWidget(parent, Qt::WindowFlags()),
      spinner(new Spinner(QStringLiteral("spinner.gif"), 207, 30)),
      site_link(new QLabel()),
      site_url_(site_url) {
    site_link->setTextFormat(Qt::RichText);
    site_link->setText(site_link_text(site_url));
    site_link->setStyleSheet(QStringLiteral("a:hover{text-decoration: underline;}"));
    site_link->setTextInteractionFlags(Qt::TextBrowserInteraction);
    site_link->setOpenExternalLinks(true);
    site_link->setFrameStyle(0);
    site_link->setProperty("urls", true);
}

AppWidget::~AppWidget() {
    // Placed ones are children and go with the widget.
    if (spinner->parent() == nullptr) delete spinner;
    if (site_link->parent() == nullptr) delete site_link;
}

void AppWidget::showError(const QString& message, const QString& title) {
    vorlance::ui::AlertBox box;
    box.setFixedHeight(400);
    box.setText(title);
    box.setInformativeText(message);
    // Both texts may carry what a service sent; none of it is markup.
    for (QLabel* label : box.findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
    box.exec();
}

void AppWidget::removeSpinnerAnimations() {
    const auto groups =
        findChildren<QParallelAnimationGroup*>(QString::fromLatin1(spinner_animation_name), Qt::FindDirectChildrenOnly);
    // Deleting a running group emits no finished signal, so a hide cut short by a new show cannot
    // run its handler and hide the spinner again.
    for (QParallelAnimationGroup* group : groups) delete group;
}

void AppWidget::showSpinner(QWidget* fade_out, const QList<QWidget*>& disable) {
    if (spinner->movieState() == QMovie::Running) return;
    removeSpinnerAnimations();
    spinner->show();
    for (QWidget* widget : disable) widget->setEnabled(false);
    auto* group = new QParallelAnimationGroup(this);
    group->setObjectName(QString::fromLatin1(spinner_animation_name));
    if (fade_out) group->addAnimation(make_fade_animation(fade_out, 600, this, 1.0f, 0.0f));
    group->addAnimation(make_fade_animation(spinner, 300, this, 0.0f, 1.0f));
    spinner->start();
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

void AppWidget::hideSpinner(QWidget* fade_in, const QList<QWidget*>& enable) {
    if (spinner->movieState() != QMovie::Running) return;
    removeSpinnerAnimations();
    auto* group = new QParallelAnimationGroup(this);
    group->setObjectName(QString::fromLatin1(spinner_animation_name));
    // A copy that notices widgets deleted while the fade runs.
    QList<QPointer<QWidget>> widgets;
    for (QWidget* widget : enable) widgets.append(widget);
    connect(group, &QAbstractAnimation::finished, this, [this, widgets] {
        for (const QPointer<QWidget>& widget : widgets) {
            if (widget) widget->setEnabled(true);
        }
        spinner->hide();
    });
    // The group lasts as long as its longest fade: 600 ms with fade_in, 300 ms without. The
    // widgets are enabled only after that.
    if (fade_in) group->addAnimation(make_fade_animation(fade_in, 600, this, 0.0f, 1.0f));
    group->addAnimation(make_fade_animation(spinner, 300, this, 1.0f, 0.0f));
    group->start(QAbstractAnimation::DeleteWhenStopped);
    // Stopped at once and not when the fade ends, so a second hide returns early and a show during
    // the fade is let through.
    spinner->stop();
}
