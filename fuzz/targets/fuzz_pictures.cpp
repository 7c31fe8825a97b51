// A downloaded icon or detail picture: the input is the picture's bytes, in any format.
// They go through the window's own check and, when it accepts them, through the decoder
// as an icon and as a detail picture is decoded; an animation the check lets play is
// played for a few frames by QMovie, as the window plays it.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QMovie>
#include <QPixmap>

#include "FuzzEnvironment.h"
#include "ui/CPictureCheck.h"
#include "ui/CPictureDecoder.h"

namespace {
const QSize kIconBox(40, 40);
const QSize kPaneBox(408, 300);
constexpr qreal kRatio = 2.0;
constexpr int kFramesPlayed = 4;

void PlayFrames(const QByteArray &data, const QSize &scaled)
{
    QBuffer buffer;
    buffer.setData(data);
    QMovie movie(&buffer, QByteArrayLiteral("gif"));
    if (scaled.isValid())
        movie.setScaledSize(scaled);
    for (int i = 0; i < kFramesPlayed && movie.jumpToNextFrame(); ++i)
        movie.currentPixmap();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzEnvironment::EnsureApplication(FuzzEnvironment::AppKind::Widgets);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    const QByteArray data(reinterpret_cast<const char *>(bytes), int(size));
    const CPictureCheck::Result check = CPictureCheck::Check(data);
    const std::atomic_bool running(false);
    // The decoder checks again: whatever the check said, it must not crash or outgrow it.
    const QImage icon = CPictureDecoder::DecodeStill(data, kIconBox, kRatio, CPictureFit::Scaling::DownOnly, running);
    const QImage detail = CPictureDecoder::DecodeStill(data, kPaneBox, kRatio, CPictureFit::Scaling::DownOnly, running);
    if (!check.isAccepted() && (!icon.isNull() || !detail.isNull()))
        __builtin_trap();
    if (CPictureCheck::AnimatesWithinBudget(check.header) && check.isAccepted()) {
        PlayFrames(data, CPictureFit::DeviceSize(check.header.first, kIconBox, kRatio, CPictureFit::Scaling::UpOrDown));
        PlayFrames(data, QSize());
    }
    return 0;
}
