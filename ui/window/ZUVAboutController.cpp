/*
 * Dresses the about window and builds its title out of plain widgets. The two background functions
 * work the same way: they make sure the widget has an object name, then set a style sheet whose
 * selector is that name. The name therefore has to stay as it is afterwards, or the rule stops
 * matching.
 */
#include "window/ZUVAboutController.h"

#include <QBoxLayout>
#include <QLabel>

#include "foundation/Resources.h"

void ZUVAboutController::setAboutContainerView(QWidget* view) {
    if (!view) qFatal("The about window has no container view");
    container = view;
    // A name given beforehand is kept, since the selector below is built from whichever name the
    // view has by then.
    if (view->objectName().isEmpty()) view->setObjectName(QStringLiteral("aboutContainerView"));
    view->setAttribute(Qt::WA_StyledBackground);
    // Scoped to the container by name, so its children keep their own look.
    view->setStyleSheet(
        QStringLiteral("#%1 { background-color: %2; border-radius: %3px; border-color: %4; "
                       "border-width: 0px; }")
            .arg(view->objectName(), backgroundColor.name())
            .arg(cornerRadius)
            .arg(borderColor.name()));
}

void addProductTitle(QBoxLayout* layout, QWidget* parent, qreal nameScale, bool withVersion) {
    auto* logo = new QLabel(parent);
    const QImage image = bundleImage(Icon::alertLogo);
    if (!image.isNull()) logo->setPixmap(QPixmap::fromImage(image));
    auto* name = new QLabel(QStringLiteral("Zuvo"), parent);
    QFont font = name->font();
    font.setPointSizeF(font.pointSizeF() * nameScale);
    font.setBold(true);
    name->setFont(font);
    // List order is top-to-bottom order in the layout. The logo's label goes in even when its
    // image is null, and then shows nothing.
    QList<QLabel*> labels{logo, name};
    if (withVersion)
        labels.append(new QLabel(ZUVLocalizedString("Version %1", "About window version")
                                     .arg(QStringLiteral(ZUVO_VERSION)),
                                 parent));
    labels.append(
        new QLabel(ZUVLocalizedString("Dust and spot removal", "Product subtitle"), parent));
    for (QLabel* label : labels) {
        // Plain text keeps Qt from guessing at markup in a translated string.
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
    }
}

void setWhiteBackground(QWidget* window) {
    if (window->objectName().isEmpty()) window->setObjectName(QStringLiteral("whiteBackground"));
    window->setAttribute(Qt::WA_StyledBackground);
    window->setStyleSheet(QStringLiteral("#%1 { background: white; }").arg(window->objectName()));
}
