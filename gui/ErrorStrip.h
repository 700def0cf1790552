#pragma once
// The receiver window's strip of errors per second: one column a second, the
// newest on the right, over the last minutes. The height is the second's
// errors on a logarithmic scale (1, 10, 100, 1000 ...: a fade and a single
// error both show); colour says the kind after G.821: an error-free second
// a green tick on the base line, an errored one orange, a severely errored
// one (BER of 1e-3 or more) red, a second with bits out of sync grey to the
// top.
#include <QWidget>
#include <cstdint>
#include <vector>

struct TStripSecond {
    uint64_t Bits = 0;  // compared
    uint64_t Errors = 0;
    bool OutOfSync = false;
};

class TErrorStrip : public QWidget {
    Q_OBJECT
public:
    explicit TErrorStrip(QWidget* parent = nullptr);
    // columns: the seconds shown across (the strip's span); seconds: the
    // last ones counted, the oldest first (only the last `columns` are drawn).
    void SetSeconds(std::vector<TStripSecond> seconds, int columns);
    const std::vector<TStripSecond>& Seconds() const { return FSeconds; }

    QSize sizeHint() const override { return {620, 130}; }
    QSize minimumSizeHint() const override { return {320, 90}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::vector<TStripSecond> FSeconds;
    int FColumns = 300;
};
