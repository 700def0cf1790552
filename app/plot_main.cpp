// The plot's program (vedron-plot): `vedron sweep` hands it the points and it
// draws the bit-error-ratio curve into PNG and SVG files. It is a program of
// its own so that the command line does not load Qt Charts, Widgets and Gui
// at every start for the one command that draws.
//
// Usage: vedron-plot COMMAND PNG SVG, the points on standard input, one
// point's JSON (PointJson) a line. Exit 0 when both files are written, 1 with
// the reason (prefixed by COMMAND) on standard error.
#include <QApplication>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "BerPlot.h"
#include "Sweep.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: vedron-plot COMMAND PNG SVG < points (one point's JSON a line)\n");
        return 1;
    }
    const std::string command = argv[1];
    std::vector<TPointResult> results;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.empty()) continue;
        TPointResult r;
        int32_t count = 0;
        TSweepAxisKind kind = TSweepAxisKind::EbN0;
        std::string error;
        if (!ReadPointJson(line, r, count, kind, error)) {
            std::fprintf(stderr, "%s: the plot's point %zu: %s\n", command.c_str(), results.size() + 1, error.c_str());
            return 1;
        }
        results.push_back(std::move(r));
    }
    // Qt's notes on the missing runtime folder and the like are no news for a
    // plot drawn offscreen; errors still come through.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    std::string error;
    if (!SaveBerPlot(results, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), error)) {
        std::fprintf(stderr, "%s: %s\n", command.c_str(), error.c_str());
        return 1;
    }
    return 0;
}
