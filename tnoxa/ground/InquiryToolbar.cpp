/*
 * Builds the pieces of the inquiry tool bars: icons come from the bundled toolbar resources in 16
 * and 24 pixels, each with a brightened copy for the button under the mouse. Buttons are actions
 * whose caption letter becomes a window shortcut. The bar's icon size and caption style follow the
 * settings read through TGlobal. The first InquiryIcon call registers the resource bundle, and
 * every later call reuses that registration.
 */
#include "InquiryToolbar.h"

#include <TN_GLob.h>
#include <UrlOpener.h>

#include <QAction>
#include <QBoxLayout>
#include <QPushButton>
#include <QImage>
#include <QKeySequence>
#include <QPixmap>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

// Q_INIT_RESOURCE cannot be used inside a namespace, so the registration sits in this file-level
// function, which InquiryIcon calls.
static void initToolbarResources() { Q_INIT_RESOURCE(toolbar); }

namespace {

// Adds 40 to each colour channel, capped at 255, and keeps alpha; e.g. a pixel (230, 100, 0, 128)
// becomes (255, 140, 40, 128). Converting to ARGB32 first makes each scan line an array of QRgb,
// so the reinterpret_cast reads whole pixels.
QPixmap highlighted(const QPixmap& normal) {
    QImage image = normal.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            line[x] = qRgba(qMin(255, qRed(p) + 40), qMin(255, qGreen(p) + 40), qMin(255, qBlue(p) + 40), qAlpha(p));
        }
    }
    return QPixmap::fromImage(image);
}

} // namespace

QIcon InquiryIcon(const QString& name) {
    // A function-local static is initialised on the first call only, so the bundle is registered
    // once however many icons are made.
    static const bool loaded = (initToolbarResources(), true);
    Q_UNUSED(loaded);
    QIcon icon;
    for (const char* size : {"16", "24"}) {
        const QPixmap normal(QStringLiteral(":/toolbar/icons/%1/%2.png").arg(QLatin1String(size), name));
        // A size missing from the resources is skipped, so a name with no picture in either size
        // yields a null icon.
        if (normal.isNull())
            continue;
        icon.addPixmap(normal, QIcon::Normal);
        icon.addPixmap(highlighted(normal), QIcon::Active);
    }
    return icon;
}

QAction* AddToolButton(QToolBar* bar, const QString& name, const QString& caption, const QString& icon,
                       const QString& hint) {
    auto* action = bar->addAction(InquiryIcon(icon), caption);
    action->setObjectName(name);
    // The action carries the caption's shortcut; the button shows the caption
    // without one, or the two would share the key and neither would answer.
    action->setIconText(QString(caption).remove(QLatin1Char('&')).trimmed());
    // For a caption "&Save" the mnemonic is Alt+S; a caption without "&" gives an empty sequence,
    // and the action gets no shortcut.
    const QKeySequence mnemonic = QKeySequence::mnemonic(caption);
    if (!mnemonic.isEmpty()) {
        action->setShortcut(mnemonic);
        action->setShortcutContext(Qt::WindowShortcut);
    }
    // Without a hint the tooltip falls back to the caption without its ampersand, while the status
    // tip stays empty.
    const QString tip = hint.isEmpty() ? QString(caption).remove(QLatin1Char('&')).trimmed() : hint;
    action->setToolTip(tip);
    action->setStatusTip(hint);
    // widgetForAction gives the tool button the bar made for the action, so the action and its
    // button answer to the same control name.
    if (QWidget* button = bar->widgetForAction(action))
        button->setObjectName(name);
    return action;
}

QPushButton* AddSaveButtonRow(QWidget* window, QBoxLayout* layout) {
    auto* save = new QPushButton(QStringLiteral("Save"), window);
    save->setObjectName(QStringLiteral("cmdSave"));
    // With auto-default off, Enter in another control of the dialog does not press Save.
    save->setAutoDefault(false);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(14, 6, 14, 0);
    row->addStretch();
    row->addWidget(save);
    layout->addLayout(row);
    return save;
}

void ApplyButtonSettings(QToolBar* bar, bool largeButtons, bool captions) {
    const int size = largeButtons ? 24 : 16;
    bar->setIconSize(QSize(size, size));
    bar->setToolButtonStyle(captions ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
    bar->update();
}

void ApplyButtonSettings(QToolBar* bar) {
    // TGlobal holds no state, so a temporary reads both flags straight from the settings file.
    TGlobal settings;
    ApplyButtonSettings(bar, settings.LargeButtons(), settings.ButtonCaptions());
}

void InquiryHelp(int /*context*/) {
    const QString url = TGlobal().HelpURL();
    // HelpURL falls back to its built-in address only when the key is missing, so an empty key
    // opens nothing here; fromUserInput also accepts an address without a scheme.
    if (!url.isEmpty())
        lum::openWebPage(QUrl::fromUserInput(url));
}
