// Ctrl+V: a pasted picture or pasted files go to the host as dropped files;
// text is ignored and anything else gets a prompt.
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QUrl>

#include "plugins/dovadavov/core/wh_interfaces.h"
#include "plugins/dovadavov/core/wh_object.h"
#include "plugins/dovadavov/window/wh_view.h"

void WHView::pasteFromClipboard(int) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return;
    const QMimeData* mime = clipboard->mimeData(QClipboard::Clipboard);
    if (!mime) return;
    // Plain text itself: hasText() also answers true for file lists.
    if (mime->hasFormat(QStringLiteral("text/plain"))) return;
    IWHUiTransfer* link = owner_ ? owner_->getUiTransfer() : nullptr;
    if (mime->hasImage()) {
        const QString path = saveClipboardImage(qvariant_cast<QImage>(mime->imageData()));
        // A picture that could not be saved gives the host nothing to open.
        if (!path.isEmpty() && link) link->sendDropFileInfo(path);
        return;
    }
    if (mime->hasUrls()) {
        QStringList paths;
        for (const QUrl& url : mime->urls()) {
            const QString local = url.toLocalFile();
            if (!local.isEmpty()) paths << local;
        }
        if (!paths.isEmpty() && link) link->sendDropFileInfo(paths.join(QLatin1Char('|')));
        return;
    }
    showPrompt(19, QStringLiteral("只能粘贴文字/图片/PPT"));
}
