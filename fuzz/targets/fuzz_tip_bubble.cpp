// A message text that the window shows in its tip bubble: the content on hover, or a
// title that its row had to elide. The input is the text, as UTF-8.
#include <cstddef>
#include <cstdint>

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QPoint>
#include <QString>
#include <QVariant>

#include "FuzzEnvironment.h"
#include "ui/CAdvPushDialog.h"
#include "ui/CMeTipBubble.h"
#include "ui/ElidedLabel.h"

namespace {
// The dynamic property that the window reads for a label's bubble text.
const char kToolTipProperty[] = "ToolTip";
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzEnvironment::EnsureApplication(FuzzEnvironment::AppKind::Widgets);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // One window for the run: building one per input would only measure widget set-up.
    static CAdvPushDialog *const dialog = new CAdvPushDialog(nullptr, QPoint(), nullptr);
    ElidedLabel *label = dialog->ui().label_msg_text;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    label->setText(text);
    label->setProperty(kToolTipProperty, text);

    // The label elides the text as it paints; the bubble lays it out as it shows.
    QImage canvas(label->size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32);
    label->render(&canvas);
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(label, &enter);
    if (CMeTipBubble *bubble = dialog->tipBubble())
        bubble->textLabel()->sizeHint();
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(label, &leave);
    return 0;
}
