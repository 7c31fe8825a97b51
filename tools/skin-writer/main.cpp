#include <QDir>
#include <QGuiApplication>
#include <QTextStream>

#include "SkinPictures.h"
#include "ToolLog.h"

// Draws the window's skin pictures ("loading.gif", "failed.png", "empty.png") into a folder,
// for the installed kit: skin-writer <folder>.
int main(int argc, char *argv[])
{
    ToolLog::install();
    // Drawing needs a QGuiApplication; no window is shown, so no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2) {
        err << "usage: skin-writer <folder>\n";
        return 2;
    }
    const QString folder = args.at(1);
    if (!QDir().mkpath(folder) || !SkinPictures::write(folder)) {
        err << "skin-writer: cannot write the skin pictures into " << folder << '\n';
        return 1;
    }
    return 0;
}
