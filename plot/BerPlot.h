#pragma once
// The plot of a sweep: bit-error ratio on a log axis against Eb/N0, one curve
// per channel with each point's 95 % confidence bar (a point without errors
// as its upper bound, a bar down to the axis), and the theory beside it:
// coherent BPSK on AWGN Q(sqrt(2 Eb/N0)), differentially detected BPSK
// 1/2 exp(-Eb/N0) and BPSK over flat Rayleigh fading 1/2 (1 - sqrt(g/(1+g))).
// Qt Charts draws it, in a window or offscreen into PNG and SVG files (which
// needs a QApplication, on the "offscreen" platform where there is no screen).
#include <QString>
#include <string>
#include <vector>

#include "Sweep.h"

class QChart;

// The words on the plot: English for files, Russian in the window.
enum class TPlotLanguage { English, Russian };

// Theory at Eb/N0 in dB.
double CoherentBpskBer(double ebn0Db);
double DifferentialBpskBer(double ebn0Db);
double RayleighBpskBer(double ebn0Db);

// A new chart of the results (the caller owns it).
QChart* MakeBerChart(const std::vector<TPointResult>& results, TPlotLanguage language);

// Draws the chart into a PNG (width x height pixels) and an SVG file; false
// with a reason when one cannot be written.
bool SaveBerPlot(const std::vector<TPointResult>& results, const QString& pngPath, const QString& svgPath,
                 std::string& error, int width = 1000, int height = 700);
// One file, PNG or SVG by the name's extension (PNG when it is neither).
bool SaveBerPlotFile(const std::vector<TPointResult>& results, const QString& path, TPlotLanguage language,
                     std::string& error, int width = 1000, int height = 700);
