/*
 * Prepares a benchmark process before its runs and condenses their timings afterwards.
 */
#include "BenchSupport.h"

#include <algorithm>

#include <QString>
#include <QtGlobal>

namespace bench {
namespace {

void discardMessage(QtMsgType, const QMessageLogContext &, const QString &)
{
}

} // namespace

void prepareProcess()
{
    // Qt reads this while constructing the application object, so it must be set earlier.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

void discardMessages()
{
    qInstallMessageHandler(discardMessage);
}

int runsFrom(int argc, char *argv[], int fallback)
{
    // Unparsable text converts to 0, so "abc" and "-3" both give 1.
    return argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : fallback;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    // An even count takes the upper middle: 1, 2, 3, 4 gives 3.
    return values.at(values.size() / 2);
}

} // namespace bench
