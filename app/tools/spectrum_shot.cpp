// Draws the spectrum window for a recorded or rendered sound and saves its
// picture: the documentation's screenshot of the spectrum view.
// Usage: vedron_spectrum_shot IN.wav OUT.png [full|carrier] [CARRIER_HZ] [trace|waterfall]
// The file's 12000-sample buffers are fed in order, as playing would feed
// them; on the trace the marker stands on the carrier.
#include <sndfile.h>

#include <QApplication>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "SpectrumView.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s IN.wav OUT.png [full|carrier] [CARRIER_HZ] [trace|waterfall]\n", argv[0]);
        return 2;
    }
    const bool aroundCarrier = argc > 3 && std::string(argv[3]) == "carrier";
    const int carrier = argc > 4 ? std::atoi(argv[4]) : 1000;
    const bool waterfall = argc > 5 && std::string(argv[5]) == "waterfall";

    SF_INFO info{};
    SNDFILE* in = sf_open(argv[1], SFM_READ, &info);
    if (in == nullptr || info.channels != 1) {
        std::fprintf(stderr, "%s: cannot read '%s' as a mono sound file\n", argv[0], argv[1]);
        return 1;
    }
    TSpectrumWindow window;
    window.SetCarrier(carrier);
    window.BandBox()->setCurrentIndex(aroundCarrier ? 1 : 0);
    window.ViewBox()->setCurrentIndex(waterfall ? 1 : 0);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return 1;
    std::vector<int16_t> buffer(12000);
    for (;;) {
        const sf_count_t n = sf_read_short(in, buffer.data(), static_cast<sf_count_t>(buffer.size()));
        if (n <= 0) break;
        window.BufferFilled(buffer.data(), static_cast<int32_t>(n));
        QApplication::processEvents();
    }
    sf_close(in);
    if (!waterfall) {
        TSpectrumView* view = window.View();
        view->SetMarkerX(view->Axes().HzToX(carrier));  // where the mouse would read the carrier
    }
    QApplication::processEvents();
    if (!window.grab().save(QString::fromLocal8Bit(argv[2]))) {
        std::fprintf(stderr, "%s: cannot write '%s'\n", argv[0], argv[2]);
        return 1;
    }
    return 0;
}
